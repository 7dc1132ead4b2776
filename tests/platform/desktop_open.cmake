tv_add_test(NAME test_desktop_open
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_desktop_open.cpp
  LIBS tv_platform LABELS unit)
