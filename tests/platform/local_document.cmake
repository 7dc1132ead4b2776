# What a local document may reach: the files of its own folder.
tv_add_test(NAME test_local_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_local_document.cpp
  LIBS tv_platform_core LABELS unit)
