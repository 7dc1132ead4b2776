# The registration and the second start handing over to the first.
tv_add_test(NAME test_registration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_registration.cpp
  LIBS tv_desktop_core LABELS unit)
tv_add_test(NAME test_instance_start
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_instance_start.cpp
  LIBS tv_desktop_core LABELS unit)

if(TARGET test_instance_start)
  add_executable(instance_peer ${CMAKE_CURRENT_LIST_DIR}/instance_peer.cpp)
  target_link_libraries(instance_peer PRIVATE tv_desktop_core)
  add_dependencies(test_instance_start instance_peer)
endif()
