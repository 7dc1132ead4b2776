tv_add_test(NAME test_adblock
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_adblock.cpp
  LIBS tv_store LABELS unit)
