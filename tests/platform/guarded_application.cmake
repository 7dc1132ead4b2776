# The guard against exceptions escaping an event handler; the test program's
# application object is the guard itself.
tv_add_test(NAME test_guarded_application NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_guarded_application.cpp
  LIBS tv_platform tv_test_support LABELS unit)
