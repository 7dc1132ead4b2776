tv_add_fuzzer(NAME fuzz_vault_json
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vault_json.cpp
  LIBS tv_vault
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/vault_json
  SECONDS 20)
