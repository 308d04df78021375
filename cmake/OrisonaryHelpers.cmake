# orisonary_test(<name> LAYER <layer> SOURCES <files...> [LIBS <libs...>])
# One GoogleTest program; each of its tests becomes a ctest test labelled with
# the layer, discovered when ctest runs (no test is run during the build).
function(orisonary_test name)
  cmake_parse_arguments(T "" "LAYER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Helpers shared by the layers' tests: #include "support/...".
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORISONARY_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/${T_LAYER}/data")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LAYER})
endfunction()

# orisonary_fuzzer(<name> SOURCES <files...> LIBS <libs...>)
# A file defining LLVMFuzzerTestOneInput. Under ORISONARY_LIBFUZZER it links
# libFuzzer and ctest runs it for a few seconds from its seed corpus; in the
# ordinary test build it links a replay driver that feeds it the committed
# corpus in fuzz/corpus/<name>/ plus a fixed set of mutations of it, so the
# regression inputs run under the sanitizers with GCC too.
set(ORISONARY_FUZZ_SECONDS 5 CACHE STRING "Seconds each libFuzzer target runs under ctest")
function(orisonary_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  if(ORISONARY_LIBFUZZER)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=${ORISONARY_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -max_len=65536 '${work}' '${corpus}'")
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz)
  elseif(ORISONARY_TESTS)
    add_executable(${name}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()
