# Helpers shared by every folder.

# tv_add_library(NAME SOURCES <files>... [LIBS <targets>...])
# One static library; each folder lists its own sources, relative to itself.
function(tv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()

# tv_add_test(NAME <name> SOURCES <files>... [LIBS <targets>...] LABELS <unit|gui|web|slow|x11>...
#             [TIMEOUT <s>] [ENV <VAR=value>...] [NO_MAIN] [SCREEN <WxH>])
# One test executable in bin/, registered with CTest. Tests get a home of their
# own (HOME and XDG_* below the build folder), the offscreen platform and, for
# the web engine, the flags it needs when running as root without a GPU.
# Tests labelled x11 run instead on an X server with a window manager of their
# own (Xvfb and openbox, screen SCREEN, default 1366x768), started and stopped
# around the test by tests/support/run_x11.sh. NO_MAIN: the test program's
# main comes from LIBS (the web tests' tv_web_test) instead of tv_testmain.
function(tv_add_test)
  cmake_parse_arguments(ARG "NO_MAIN" "NAME;TIMEOUT;SCREEN" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(TAVIK_UNIT_ONLY AND NOT "unit" IN_LIST ARG_LABELS)
    return()
  endif()
  if(TAVIK_SANITIZE AND "slow" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_NO_MAIN)
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} tv_testmain)
  endif()
  set(home ${CMAKE_BINARY_DIR}/testhome/${ARG_NAME})
  if("x11" IN_LIST ARG_LABELS)
    if(NOT ARG_SCREEN)
      set(ARG_SCREEN 1366x768)
    endif()
    add_test(NAME ${ARG_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run_x11.sh ${home} ${ARG_SCREEN}
      $<TARGET_FILE:${ARG_NAME}>)
    set(platform "QT_QPA_PLATFORM=xcb")
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${CMAKE_COMMAND} -DHOME_DIR=${home} -DTEST_EXE=$<TARGET_FILE:${ARG_NAME}>
      -P ${CMAKE_SOURCE_DIR}/cmake/RunInFreshHome.cmake)
    set(platform "QT_QPA_PLATFORM=offscreen")
  endif()
  set(env
    "HOME=${home}"
    "XDG_CONFIG_HOME=${home}/.config"
    "XDG_CACHE_HOME=${home}/.cache"
    "XDG_DATA_HOME=${home}/.local/share"
    "XDG_RUNTIME_DIR=${home}/run"
    "${platform}"
    "QTWEBENGINE_DISABLE_SANDBOX=1"
    "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
    "TAVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "TAVIK_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "TAVIK_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts"
    ${ARG_ENV})
  if(TAVIK_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"
                    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${ARG_NAME} PROPERTIES
    LABELS "${ARG_LABELS}" ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
endfunction()

# tv_add_bench(NAME <name> SOURCES <files>... [LIBS <targets>...])
function(tv_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(TAVIK_UNIT_ONLY)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()

# tv_add_fuzzer(NAME <name> SOURCES <files>... [LIBS <targets>...] [CORPUS <dir>] [SECONDS <n>])
# A libFuzzer target; registered as a test that replays its corpus and then
# fuzzes for a short, fixed time.
function(tv_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${ARG_NAME})
  file(MAKE_DIRECTORY ${work})
  set(cmd $<TARGET_FILE:${ARG_NAME}> -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 ${work})
  if(ARG_CORPUS)
    list(APPEND cmd ${ARG_CORPUS})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${cmd})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/testhome/${ARG_NAME};ASAN_OPTIONS=detect_leaks=1")
endfunction()
