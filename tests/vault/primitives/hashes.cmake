tv_add_test(NAME test_sha256_hmac
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sha256_hmac.cpp
  LIBS tv_primitives OpenSSL::Crypto LABELS unit)
tv_add_test(NAME test_blake2b
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_blake2b.cpp
  LIBS tv_primitives PkgConfig::LIBB2 LABELS unit)
