# The passphrase dialog.
tv_add_test(NAME test_password_dialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_password_dialog.cpp
  LIBS tv_desktop_core LABELS gui)
tv_add_test(NAME test_password_dialog_slow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_password_dialog_slow.cpp
  LIBS tv_desktop_core LABELS gui slow)
