tv_add_test(NAME test_argon2
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_argon2.cpp
  LIBS tv_primitives PkgConfig::LIBARGON2 LABELS unit)
# The program's own cost parameters (512 MiB and 64 MiB) through every path.
tv_add_test(NAME test_argon2_cost
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_argon2_cost.cpp
  LIBS tv_primitives PkgConfig::LIBARGON2 LABELS unit slow)
