# The browser window on the engine (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_fullbrowser NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fullbrowser.cpp
  LIBS tv_browser tv_web_test
  LABELS web TIMEOUT 120)
# The browser window's own texts, without the engine.
tv_add_test(NAME test_windowtexts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_windowtexts.cpp
  LIBS tv_browser_core LABELS unit)
