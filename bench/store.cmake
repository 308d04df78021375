# store_bench: every bench/store/*.cpp in one Google Benchmark program.
file(GLOB store_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/store/*.cpp)
if(store_bench_sources AND TARGET orisonary_store)
  add_executable(store_bench ${store_bench_sources})
  target_include_directories(store_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(store_bench PRIVATE orisonary_store benchmark::benchmark_main)
  # zlib's deflate is the LZH encoder's peer in lzh_bench.cpp.
  find_package(ZLIB REQUIRED)
  target_link_libraries(store_bench PRIVATE ZLIB::ZLIB)
  if(SQLite3_FOUND)
    target_link_libraries(store_bench PRIVATE SQLite::SQLite3)
  endif()
endif()
