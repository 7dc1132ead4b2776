tv_add_test(NAME test_ui_call_queue
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ui_call_queue.cpp
  LIBS tv_platform LABELS unit)
