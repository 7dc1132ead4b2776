# What dropped files and links become in the menu model.
tv_add_test(NAME test_menudrops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menudrops.cpp
  LIBS tv_desktop_core LABELS unit)
