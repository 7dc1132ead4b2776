tv_add_test(NAME test_tranco
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tranco.cpp
  LIBS tv_store ZLIB::ZLIB LABELS unit)
tv_add_test(NAME test_cookieconsent
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cookieconsent.cpp
  LIBS tv_store ZLIB::ZLIB LABELS unit)
tv_add_test(NAME test_bookmarkimport
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bookmarkimport.cpp
  LIBS tv_store LABELS unit)
tv_add_test(NAME test_cookieconsent_web NO_MAIN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cookieconsent_web.cpp
  LIBS tv_store tv_web_test ZLIB::ZLIB LABELS web TIMEOUT 120)
