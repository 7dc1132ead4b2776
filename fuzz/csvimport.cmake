tv_add_fuzzer(NAME fuzz_csvimport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_csvimport.cpp
  LIBS tv_desktop_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/csvimport)
