# The start-up steps that guard against damaged files.
tv_add_test(NAME test_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_startup.cpp
  LIBS tv_desktop_core LABELS unit)
