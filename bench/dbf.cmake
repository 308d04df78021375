# dbf_bench: every bench/dbf/*.cpp in one Google Benchmark program.
file(GLOB dbf_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dbf/*.cpp)
if(dbf_bench_sources AND TARGET orisonary_dbf)
  add_executable(dbf_bench ${dbf_bench_sources})
  target_link_libraries(dbf_bench PRIVATE orisonary_dbf benchmark::benchmark_main)
  if(SQLite3_FOUND)
    target_link_libraries(dbf_bench PRIVATE SQLite::SQLite3)
  endif()
endif()
