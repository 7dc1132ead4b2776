# The refresh unit is compiled in directly, so the test also runs in the
# display-less sanitizer build, which has no desktop library.
tv_add_test(NAME test_refresh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_refresh.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_refresh.cpp
  LIBS tv_store tv_vault tv_platform ZLIB::ZLIB LABELS unit)
