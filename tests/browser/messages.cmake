# The page messages: their reading and acceptance, the menu items, texts,
# scripts and the share message as plain logic, and the browser window acting
# on them on the engine (offscreen, pages served on 127.0.0.1).
tv_add_test(NAME test_pagemessages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pagemessages.cpp
  LIBS tv_browser_core LABELS unit)
tv_add_test(NAME test_messages NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_messages.cpp
  LIBS tv_browser tv_web_test
  LABELS web TIMEOUT 120)
