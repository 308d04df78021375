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

# orisonary_include_rule(<target> [MAY_INCLUDE <folders...>] [SOURCES <files...>])
# The one-way order between the layers and the application's rooms, checked
# as part of building <target>: each of its sources (and the extra SOURCES)
# may include headers of its own folder under src/ and of the folders named
# (paths under src/: platform, backup/dialog, app/data). An include of any
# other folder under src/ fails the build with the file, the include and the
# folders allowed. Includes without a folder, and those of folders that are not
# under src/ (Qt, the tests' support), are not the rule's concern. The check
# runs again whenever one of the sources changes.
set(ORISONARY_INCLUDE_RULE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake)
function(orisonary_include_rule target)
  cmake_parse_arguments(R "" "" "MAY_INCLUDE;SOURCES" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(APPEND sources ${R_SOURCES})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|h)$")
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  # The headers beside the sources, which some libraries do not list.
  set(folders ${sources})
  list(TRANSFORM folders REPLACE "/[^/]*$" "")
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    list(APPEND sources ${headers})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(rule ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes.cmake)
  orisonary_write_include_rule(${rule} ROOT ${CMAKE_SOURCE_DIR}/src MAY_INCLUDE ${R_MAY_INCLUDE}
                               SOURCES ${sources})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULE=${rule} -P ${ORISONARY_INCLUDE_RULE_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${rule} ${ORISONARY_INCLUDE_RULE_SCRIPT}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# orisonary_write_include_rule(<file> ROOT <src folder> [MAY_INCLUDE <folders...>]
#                              SOURCES <files...>)
# The rule CheckIncludes.cmake reads (cmake -DRULE=<file> -P ...); written only
# when it changes, so that an unchanged rule does not run the check again.
function(orisonary_write_include_rule file)
  cmake_parse_arguments(R "" "ROOT" "MAY_INCLUDE;SOURCES" ${ARGN})
  file(CONFIGURE OUTPUT ${file} CONTENT
"set(ROOT \"${R_ROOT}\")
set(MAY_INCLUDE \"${R_MAY_INCLUDE}\")
set(SOURCES \"${R_SOURCES}\")
" @ONLY)
endfunction()
