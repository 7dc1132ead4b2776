# The vault's reaction to the session's lock and the system's suspend.
tv_add_test(NAME test_sessionlock
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sessionlock.cpp
          ${CMAKE_SOURCE_DIR}/desktop/tv_sessionlock.cpp ${CMAKE_SOURCE_DIR}/desktop/tv_sessionlock.h
  LIBS tv_platform LABELS unit)
