tv_add_test(NAME test_zip_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_zip_reader.cpp
  LIBS tv_platform ZLIB::ZLIB LABELS unit)
