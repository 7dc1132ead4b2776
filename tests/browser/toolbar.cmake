# The toolbar and the address box: the logic of each without widgets, and
# the browser window's toolbar, keys, full screen and popups on the engine
# (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_addressbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_addressbox.cpp
  LIBS tv_browser_core LABELS unit)
tv_add_test(NAME test_toolbarlayout
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_toolbarlayout.cpp
  LIBS tv_browser_core LABELS unit)
tv_add_test(NAME test_toolbar NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_toolbar.cpp
  LIBS tv_browser tv_web_test
  LABELS web TIMEOUT 180)
# The window's shortcut keys and the keys that type nothing, without the window.
tv_add_test(NAME test_browserkeys
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_browserkeys.cpp
  LIBS tv_browser_core LABELS unit)
