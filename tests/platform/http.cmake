tv_add_test(NAME test_http_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_client.cpp
  LIBS tv_platform LABELS unit
  ENV "no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")
