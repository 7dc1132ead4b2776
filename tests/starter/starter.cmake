# The starter's units; the program itself links nothing of Tavik.
tv_add_test(NAME test_starter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_starter.cpp
  LIBS tv_starter LABELS unit)

# Where the program itself is built, one test also runs it from a copy.
if(TARGET test_starter AND TARGET tavik-launcher)
  add_dependencies(test_starter tavik-launcher)
  target_compile_definitions(test_starter PRIVATE TAVIK_HAVE_LAUNCHER=1)
endif()
