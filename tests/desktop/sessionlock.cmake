# The vault's reaction to the session's lock and the system's suspend.
tv_add_test(NAME test_sessionlock
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sessionlock.cpp
  LIBS tv_desktop_core LABELS unit)
