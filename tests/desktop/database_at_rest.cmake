# Compiled in directly so the test also runs in the display-less sanitizer build.
tv_add_test(NAME test_database_at_rest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_database_at_rest.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_databaseatrest.cpp
  LIBS tv_store tv_vault tv_platform LABELS unit)
