# The helpers for edit fields that hold a secret, on their own.
tv_add_test(NAME test_secretedit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secretedit.cpp
  LIBS tv_desktop_core LABELS unit)
