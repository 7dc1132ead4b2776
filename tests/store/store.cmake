tv_add_test(NAME test_tv_database
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tv_database.cpp
  LIBS tv_store LABELS unit)
tv_add_test(NAME test_tv_menuconfig
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tv_menuconfig.cpp
  LIBS tv_store LABELS unit)
