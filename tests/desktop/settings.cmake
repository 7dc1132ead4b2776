# The settings window is compiled into its test directly, with the units it
# calls for the registrations and the password import, so the test doesn't
# wait on the browser and web-view libraries that the desktop library pulls in.
set(tv_settings_sources
  ${CMAKE_SOURCE_DIR}/desktop/frm_settings.cpp
  ${CMAKE_SOURCE_DIR}/desktop/frm_settings.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_csvimport.cpp
  ${CMAKE_SOURCE_DIR}/desktop/tv_setup.cpp
  ${CMAKE_SOURCE_DIR}/desktop/tv_appicon.cpp
  ${CMAKE_SOURCE_DIR}/desktop/tv_dialogs.cpp
  ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.cpp
  ${CMAKE_SOURCE_DIR}/desktop/tv_contextmenu.cpp
  ${CMAKE_SOURCE_DIR}/desktop/tv_urlhandler.cpp
  ${CMAKE_SOURCE_DIR}/desktop/frm_main_registry.cpp)

tv_add_test(NAME test_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp ${tv_settings_sources}
  LIBS tv_store tv_vault tv_platform LABELS gui TIMEOUT 300)
