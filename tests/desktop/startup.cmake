# The start-up steps that guard against damaged files.
tv_add_test(NAME test_startup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_startup.cpp
  LIBS tv_desktop_core LABELS unit)
# The step of the start that waits for the launcher's first paint.
tv_add_test(NAME test_firstpaint
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_firstpaint.cpp
  LIBS tv_desktop_core LABELS gui)
