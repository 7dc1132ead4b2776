# The page scripts on the engine (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_pagescripts NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pagescripts.cpp
  LIBS tv_browser tv_web_test
  LABELS web TIMEOUT 120)
# The script texts and site tests, without the engine.
tv_add_test(NAME test_pagescripts_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pagescripts_text.cpp
  LIBS tv_browser_core
  LABELS unit)
# The request filter and the warning page on the engine.
tv_add_test(NAME test_requestfilter NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_requestfilter.cpp
  LIBS tv_browser tv_web_test
  LABELS web TIMEOUT 120)
# The decision for one request, without the engine.
tv_add_test(NAME test_requestrule
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_requestrule.cpp
  LIBS tv_browser_core
  LABELS unit)
# Which addresses the window opens: its navigations, new windows, video frames.
tv_add_test(NAME test_navigation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_navigation.cpp
  LIBS tv_browser_core
  LABELS unit)
