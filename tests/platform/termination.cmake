tv_add_test(NAME test_termination_signals
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_termination_signals.cpp
  LIBS tv_platform LABELS unit)
