# The bookmark bar and its dropdown are compiled into their test directly, so
# it doesn't wait on the web-view library that the browser library pulls in.
tv_add_test(NAME test_bookmarkbar
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bookmarkbar.cpp
          ${CMAKE_CURRENT_LIST_DIR}/test_bookmarkdropdown.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bookmark_test_util.h
          ${CMAKE_SOURCE_DIR}/browser/frm_bookmarkbar.cpp
          ${CMAKE_SOURCE_DIR}/browser/frm_bookmarkbar.h
  LIBS tv_store tv_vault tv_platform Qt6::Widgets
  LABELS gui)
