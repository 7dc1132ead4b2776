tv_add_test(NAME test_extract_domain
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_extract_domain.cpp
  LIBS tv_store LABELS unit)
