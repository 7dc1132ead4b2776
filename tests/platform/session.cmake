tv_add_test(NAME test_session_watcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_session_watcher.cpp
  LIBS tv_platform LABELS unit)
