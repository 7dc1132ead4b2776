# The menu window. Its sources are compiled into the tests directly, so they
# don't wait on the other units of the desktop library; the browser library
# comes along because the window talks to the browser window.
set(tv_menu_window_sources
  ${CMAKE_SOURCE_DIR}/desktop/frm_main.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_main.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menudraw.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menudraw.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menuicons.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menuicons.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menuseed.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menuseed.h
  ${CMAKE_SOURCE_DIR}/desktop/frm_password.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_password.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_dialogs.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_dialogs.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_secretedit.h
  ${CMAKE_SOURCE_DIR}/desktop/frm_about.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_about.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_appicon.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_appicon.h
  ${CMAKE_SOURCE_DIR}/desktop/dlg_apppicker.cpp ${CMAKE_SOURCE_DIR}/desktop/dlg_apppicker.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_launch.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_launch.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menuprompts.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menuprompts.h)

tv_add_test(NAME test_menu_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_window.cpp ${tv_menu_window_sources}
  LIBS tv_browser tv_store tv_vault tv_platform LABELS gui)
# The window's row actions: clicks, dragging, the context menu, opening items
# and adding them from outside.
tv_add_test(NAME test_menu_items
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_items.cpp ${tv_menu_window_sources}
  LIBS tv_browser tv_store tv_vault tv_platform LABELS gui)
# The sizing rules and the desktop-entry reader on their own.
tv_add_test(NAME test_menu_metrics
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_metrics.cpp
          ${CMAKE_SOURCE_DIR}/desktop/tv_menudraw.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menudraw.h
          ${CMAKE_SOURCE_DIR}/desktop/tv_menuicons.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menuicons.h
  LIBS tv_platform Qt6::Widgets LABELS unit)
