# Clearing the rows of a tree widget of any shape.
tv_add_test(NAME test_treerows
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_treerows.cpp
  LIBS tv_browser_core LABELS gui)
