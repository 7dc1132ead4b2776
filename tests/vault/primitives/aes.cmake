tv_add_test(NAME test_aes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_aes.cpp
  LIBS tv_primitives OpenSSL::Crypto LABELS unit)
