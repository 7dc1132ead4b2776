# The menu window's row actions: clicks, dragging, the context menu, opening
# items and adding them from outside. Compiled straight in like the menu
# window's own test.
set(tv_menu_items_sources
  ${CMAKE_SOURCE_DIR}/desktop/frm_main.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_main.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menudraw.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menudraw.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menuicons.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menuicons.h
  ${CMAKE_SOURCE_DIR}/desktop/frm_password.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_password.h
  ${CMAKE_SOURCE_DIR}/desktop/frm_about.cpp ${CMAKE_SOURCE_DIR}/desktop/frm_about.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_appicon.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_appicon.h
  ${CMAKE_SOURCE_DIR}/desktop/dlg_apppicker.cpp ${CMAKE_SOURCE_DIR}/desktop/dlg_apppicker.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_launch.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_launch.h
  ${CMAKE_SOURCE_DIR}/desktop/tv_menuprompts.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_menuprompts.h)

tv_add_test(NAME test_menu_items
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menu_items.cpp ${tv_menu_items_sources}
  LIBS tv_browser tv_store tv_vault tv_platform LABELS gui)
