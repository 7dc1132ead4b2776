# Runs one test program in a home folder of its own that starts empty on every
# run, so no test sees what an earlier run left behind.
#   cmake -DHOME_DIR=<dir> -DTEST_EXE=<program> -P RunInFreshHome.cmake
file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}" "${HOME_DIR}/run")
file(CHMOD "${HOME_DIR}/run" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND "${TEST_EXE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} failed: ${rc}")
endif()
