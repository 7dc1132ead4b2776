# The settings window.
tv_add_test(NAME test_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp
  LIBS tv_desktop_core LABELS gui TIMEOUT 300)
