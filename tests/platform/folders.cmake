tv_add_test(NAME test_folders_atomic
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_folders_atomic.cpp
  LIBS tv_platform LABELS unit)
