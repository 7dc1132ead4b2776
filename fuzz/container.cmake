tv_add_fuzzer(NAME fuzz_container
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_container.cpp
  LIBS tv_vault
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/container
  SECONDS 20)
