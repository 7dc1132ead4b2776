tv_add_test(NAME test_container
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_container.cpp
  LIBS tv_vault OpenSSL::Crypto LABELS unit)
tv_add_test(NAME test_container_slow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_container_slow.cpp
  LIBS tv_vault LABELS unit slow TIMEOUT 900)
tv_add_test(NAME test_atomic_crash
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_atomic_crash.cpp
  LIBS tv_vault LABELS unit)
# The command-line helper the tests (and a person) use to check container files.
add_executable(vaultfile ${CMAKE_CURRENT_LIST_DIR}/vaultfile_main.cpp)
target_link_libraries(vaultfile PRIVATE tv_vault)
tv_add_test(NAME test_vaultfile_tool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vaultfile_tool.cpp
  LIBS tv_vault LABELS unit)
if(TARGET test_vaultfile_tool)
  add_dependencies(test_vaultfile_tool vaultfile)
endif()
