tv_add_test(NAME test_refresh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_refresh.cpp
  LIBS tv_desktop_core ZLIB::ZLIB LABELS unit)
