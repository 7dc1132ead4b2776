tv_add_bench(NAME bench_aes
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_aes.cpp
  LIBS tv_primitives OpenSSL::Crypto)
