tv_add_bench(NAME bench_tranco
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tranco.cpp
  LIBS tv_store)
