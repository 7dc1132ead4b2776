# The start once more with a wiping allocator and the undumpable process, on
# a probe program that starts the way the program does.
tv_add_test(NAME test_process_hardening
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_process_hardening.cpp
  LIBS tv_platform_core LABELS unit)

if(TARGET test_process_hardening)
  add_executable(restart_probe ${CMAKE_CURRENT_LIST_DIR}/restart_probe.cpp)
  target_link_libraries(restart_probe PRIVATE tv_platform_core)
  add_dependencies(test_process_hardening restart_probe)
endif()
