tv_add_fuzzer(NAME fuzz_zip_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip_reader.cpp
  LIBS tv_platform
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/zip)
tv_add_fuzzer(NAME fuzz_text_imports
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_text_imports.cpp
  LIBS tv_store
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/text_imports)
