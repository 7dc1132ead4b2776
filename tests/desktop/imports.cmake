# The CSV import and the app picker are compiled into their tests directly,
# so the import also runs in the display-less sanitizer build, which has no
# desktop library.
tv_add_test(NAME test_csvimport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_csvimport.cpp
          ${CMAKE_SOURCE_DIR}/desktop/tv_csvimport.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_csvimport.h
  LIBS tv_vault tv_store tv_platform LABELS unit)
tv_add_test(NAME test_apppicker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_apppicker.cpp
          ${CMAKE_SOURCE_DIR}/desktop/dlg_apppicker.cpp ${CMAKE_SOURCE_DIR}/desktop/dlg_apppicker.h
  LIBS tv_platform LABELS gui TIMEOUT 120)
