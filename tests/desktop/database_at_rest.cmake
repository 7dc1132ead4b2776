tv_add_test(NAME test_database_at_rest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_database_at_rest.cpp
  LIBS tv_desktop_core LABELS unit)
