# The entry editor and the menu window's credential operations, compiled into
# their tests directly, so they don't wait on the browser and web-view
# libraries that the desktop library pulls in.
set(tv_entry_editor_sources
  ${CMAKE_SOURCE_DIR}/desktop/frm_entry.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_entry.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_credentialops.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_credentialops.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.h
  ${CMAKE_SOURCE_DIR}/browser/tv_credentials.cpp ${CMAKE_SOURCE_DIR}/browser/tv_credentials.h)

tv_add_test(NAME test_credentialops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credentialops.cpp ${tv_entry_editor_sources}
  LIBS tv_store tv_vault tv_platform LABELS unit)
tv_add_test(NAME test_entry_editor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_entry_editor.cpp ${tv_entry_editor_sources}
  LIBS tv_store tv_vault tv_platform LABELS gui)
