tv_add_test(NAME test_wait_cursor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_wait_cursor.cpp
  LIBS tv_platform LABELS unit)
