# The web view layer on the engine (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_webview NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_webview.cpp
  LIBS tv_webview tv_web_test
  LABELS web TIMEOUT 120
  ENV "LC_ALL=C.UTF-8" "LANG=C.UTF-8" "LANGUAGE=")
# The questions the engine opens over a page while their page goes, opened
# with real input. Freed memory is filled, so that a use after free shows as
# a crash.
tv_add_test(NAME test_webview_questions NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_webview_questions.cpp
  LIBS tv_webview tv_web_test
  LABELS web TIMEOUT 600
  ENV "LC_ALL=C.UTF-8" "LANG=C.UTF-8" "LANGUAGE=" "MALLOC_PERTURB_=165")
