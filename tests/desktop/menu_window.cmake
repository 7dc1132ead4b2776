# The menu window.
tv_add_test(NAME test_menu_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_window.cpp
  LIBS tv_desktop_core LABELS gui)
# The window's row actions: clicks, dragging, the context menu, opening items
# and adding them from outside.
tv_add_test(NAME test_menu_items
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_items.cpp
  LIBS tv_desktop_core LABELS gui)
# The sizing rules and the desktop-entry reader on their own.
tv_add_test(NAME test_menu_metrics
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_metrics.cpp
  LIBS tv_desktop_core LABELS unit)
# The menu window with the browser window on the engine: hand-overs that open
# in the browser and bookmark bar changes in the menu tree.
if(NOT TAVIK_UNIT_ONLY)
  tv_add_test(NAME test_browser_links NO_MAIN
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_browser_links.cpp
    LIBS tv_desktop tv_web_test
    LABELS web TIMEOUT 120)
endif()
