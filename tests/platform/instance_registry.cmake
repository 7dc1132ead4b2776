tv_add_test(NAME test_handover
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_handover.cpp
  LIBS tv_platform LABELS unit)
tv_add_test(NAME test_registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_registry.cpp
  LIBS tv_platform LABELS unit)
