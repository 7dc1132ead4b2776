tv_add_test(NAME test_file_dialogs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_file_dialogs.cpp
  LIBS tv_platform LABELS unit)
