# The launcher icon and the about box.
tv_add_test(NAME test_launcher
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_launcher.cpp
  LIBS tv_desktop_core LABELS gui)

tv_add_test(NAME test_about
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_about.cpp
  LIBS tv_desktop_core LABELS gui)
if(TARGET test_about)
  # The build time as the program gets it, so the date line can be checked.
  target_compile_definitions(test_about PRIVATE TAVIK_BUILD_TIME="${TAVIK_BUILD_TIME}")
endif()
