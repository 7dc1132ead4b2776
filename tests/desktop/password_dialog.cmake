# The passphrase dialog is compiled into its tests directly, so they don't
# wait on the browser and web-view libraries that the desktop library pulls in.
set(tv_password_dialog_sources ${CMAKE_SOURCE_DIR}/desktop/frm_password.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_password.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_dialogs.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_dialogs.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.h)

tv_add_test(NAME test_password_dialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_password_dialog.cpp ${tv_password_dialog_sources}
  LIBS tv_vault tv_platform LABELS gui)
tv_add_test(NAME test_password_dialog_slow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_password_dialog_slow.cpp ${tv_password_dialog_sources}
  LIBS tv_vault tv_platform LABELS gui slow)
