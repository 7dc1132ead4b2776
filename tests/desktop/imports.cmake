# The CSV import and the app picker.
tv_add_test(NAME test_csvimport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_csvimport.cpp
  LIBS tv_desktop_core LABELS unit)
tv_add_test(NAME test_csvimport_slow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_csvimport_slow.cpp
  LIBS tv_desktop_core LABELS unit slow TIMEOUT 900)
tv_add_test(NAME test_apppicker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_apppicker.cpp
  LIBS tv_desktop_core LABELS gui TIMEOUT 120)
