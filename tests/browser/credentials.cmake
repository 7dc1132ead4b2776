# The credential search and choice, and the credential picker.
tv_add_test(NAME test_credentials
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credentials.cpp
  LIBS tv_browser_core LABELS unit)
tv_add_test(NAME test_credpicker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credpicker.cpp
  LIBS tv_browser_core LABELS gui)
