# controls_bench: every bench/controls/*.cpp in one Google Benchmark program.
file(GLOB controls_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/controls/*.cpp)
if(controls_bench_sources AND TARGET orisonary_controls)
  add_executable(controls_bench ${controls_bench_sources})
  target_link_libraries(controls_bench PRIVATE orisonary_controls benchmark::benchmark_main)
  # The data-aware controls are measured over a memory table.
  if(TARGET orisonary_store)
    target_link_libraries(controls_bench PRIVATE orisonary_store)
  endif()
  if(SQLite3_FOUND)
    target_link_libraries(controls_bench PRIVATE SQLite::SQLite3)
  endif()
endif()
