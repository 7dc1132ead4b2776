tv_add_test(NAME test_input_prompts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_input_prompts.cpp
  LIBS tv_platform LABELS unit)
