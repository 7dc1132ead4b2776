# The browser window against hostile pages, on the engine (offscreen, pages
# served on 127.0.0.1 from two ports), with real input to dialogs and windows.
find_package(Qt6 REQUIRED COMPONENTS Test)
tv_add_test(NAME test_attacks NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_attacks.cpp
  LIBS tv_browser tv_web_test Qt6::Test
  LABELS web TIMEOUT 300)
