# The entry editor and the credential operations.
tv_add_test(NAME test_credentialops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credentialops.cpp
  LIBS tv_desktop_core LABELS unit)
tv_add_test(NAME test_entry_editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_entry_editor.cpp
  LIBS tv_desktop_core LABELS gui)
