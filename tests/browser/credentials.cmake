# The credential search and choice, and the credential picker. Compiled into
# their tests directly, so they don't wait on the web-view library that the
# browser library pulls in.
set(tv_credentials_sources ${CMAKE_SOURCE_DIR}/browser/tv_credentials.cpp ${CMAKE_SOURCE_DIR}/browser/tv_credentials.h)

tv_add_test(NAME test_credentials
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credentials.cpp ${tv_credentials_sources}
  LIBS tv_store tv_vault tv_platform LABELS unit)
tv_add_test(NAME test_credpicker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_credpicker.cpp ${tv_credentials_sources}
          ${CMAKE_SOURCE_DIR}/browser/frm_credpicker.cpp ${CMAKE_SOURCE_DIR}/browser/frm_credpicker.h
  LIBS tv_store tv_vault tv_platform LABELS gui)
