# The helpers for edit fields that hold a secret, on their own.
tv_add_test(NAME test_secretedit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_secretedit.cpp
          ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.h
  LIBS tv_vault Qt6::Widgets LABELS unit)
