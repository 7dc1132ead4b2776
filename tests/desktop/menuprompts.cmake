# The program's own name-and-value and directory dialogs.
tv_add_test(NAME test_menuprompts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menuprompts.cpp
  LIBS tv_desktop_core LABELS gui)
