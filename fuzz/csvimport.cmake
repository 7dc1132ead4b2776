tv_add_fuzzer(NAME fuzz_csvimport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_csvimport.cpp
          ${CMAKE_SOURCE_DIR}/desktop/tv_csvimport.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_csvimport.h
  LIBS tv_vault tv_store tv_platform
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/csvimport)
