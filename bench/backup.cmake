# backup_bench: every bench/backup/*.cpp in one Google Benchmark program.
file(GLOB backup_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/backup/*.cpp)
if(backup_bench_sources AND TARGET orisonary_backup)
  add_executable(backup_bench ${backup_bench_sources})
  target_link_libraries(backup_bench PRIVATE orisonary_backup benchmark::benchmark_main)
  if(SQLite3_FOUND)
    target_link_libraries(backup_bench PRIVATE SQLite::SQLite3)
  endif()
endif()
