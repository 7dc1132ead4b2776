tv_add_test(NAME test_sqlite_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sqlite_db.cpp
  LIBS tv_platform LABELS unit)
tv_add_test(NAME test_ini_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ini_file.cpp
  LIBS tv_platform LABELS unit)
