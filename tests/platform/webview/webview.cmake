# The web view layer on the engine (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_webview NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_webview.cpp
          ${tv_web_test_sources}
  LIBS tv_webview Qt6::Widgets Qt6::Network
  LABELS web TIMEOUT 120)
