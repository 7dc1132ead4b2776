# The settings window.
tv_add_test(NAME test_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_settings.cpp
  LIBS tv_desktop_core LABELS gui TIMEOUT 300)

if(TARGET test_settings)
  add_executable(settings_peer ${CMAKE_CURRENT_LIST_DIR}/settings_peer.cpp)
  target_link_libraries(settings_peer PRIVATE tv_desktop_core)
  add_dependencies(test_settings settings_peer)
  # The real program's start after a move killed in this stand-in.
  if(TARGET test_program_files)
    add_dependencies(test_program_files settings_peer)
  endif()
endif()
