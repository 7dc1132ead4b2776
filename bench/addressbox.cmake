tv_add_bench(NAME bench_addressbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_addressbox.cpp
  LIBS tv_browser_core)
