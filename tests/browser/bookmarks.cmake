# The bookmark bar and its dropdown, on the library that needs no web engine.
tv_add_test(NAME test_bookmarkbar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bookmarkbar.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_bookmarkdropdown.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bookmark_test_util.h
  LIBS tv_browser_core
  LABELS gui)
