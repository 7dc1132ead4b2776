# The tree control shared by the menu window and the bookmark dropdown, on
# its own: the hot row, the arming of a drag, the drop and the tree lines.
tv_add_test(NAME test_menutreeview
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menutreeview.cpp
  LIBS tv_browser_core LABELS gui)
