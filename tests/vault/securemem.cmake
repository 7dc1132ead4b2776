tv_add_test(NAME test_securemem
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_securemem.cpp
  LIBS tv_vault LABELS unit)
