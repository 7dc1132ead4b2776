# The starter's units are compiled into the test directly: the program links
# nothing of Tavik, and the display-less sanitizer build has no starter folder.
set(tv_starter_sources
  ${CMAKE_SOURCE_DIR}/starter/tv_starter.cpp
  ${CMAKE_SOURCE_DIR}/starter/tv_avsource.cpp)

tv_add_test(NAME test_starter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_starter.cpp ${tv_starter_sources}
  LABELS unit)

# Where the program itself is built, one test also runs it from a copy.
if(TARGET test_starter AND TARGET tavik-launcher)
  add_dependencies(test_starter tavik-launcher)
  target_compile_definitions(test_starter PRIVATE TAVIK_HAVE_LAUNCHER=1)
endif()
