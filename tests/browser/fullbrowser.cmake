# The browser window on the engine (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_fullbrowser NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_fullbrowser.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/webview/web_test_main.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/webview/web_test_support.cpp
          ${CMAKE_SOURCE_DIR}/tests/platform/webview/web_test_support.h
          ${CMAKE_SOURCE_DIR}/tests/support/test_support.cpp
  LIBS tv_browser Qt6::Widgets Qt6::Network
  LABELS web TIMEOUT 120)
