# The real program started on damaged files, driven over its VNC screen (the
# platform plugin Qt ships), so keys reach it as a user's would.
if(TARGET tavik)
  tv_add_test(NAME test_program_files
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_program_files.cpp ${CMAKE_CURRENT_LIST_DIR}/vnc_client.cpp
      ${CMAKE_CURRENT_LIST_DIR}/vnc_client.h
    LIBS tv_desktop_core LABELS gui slow TIMEOUT 900)
  add_dependencies(test_program_files tavik)
endif()
