tv_add_bench(NAME bench_adblock
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_adblock.cpp
  LIBS tv_store)
