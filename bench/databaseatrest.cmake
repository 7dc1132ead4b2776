tv_add_bench(NAME bench_databaseatrest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_databaseatrest.cpp
  LIBS tv_desktop_core)
