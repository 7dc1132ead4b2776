# The first filling of the menu from the vault's groups, on its own.
tv_add_test(NAME test_menuseed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_menuseed.cpp
  LIBS tv_desktop_core LABELS unit)
