tv_add_test(NAME test_adblock
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_adblock.cpp
  LIBS tv_store LABELS unit)
tv_add_test(NAME test_adblock_web NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_adblock_web.cpp
  LIBS tv_store tv_web_test LABELS web TIMEOUT 120)
