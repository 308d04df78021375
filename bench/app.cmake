# app_bench: the main window and the data module over large journals,
# offscreen (bench/app/*.cpp).
file(GLOB app_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
if(app_bench_sources AND TARGET orisonary_app_program)
  add_executable(app_bench ${app_bench_sources})
  target_include_directories(app_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(app_bench PRIVATE orisonary_app_program benchmark::benchmark)
endif()
