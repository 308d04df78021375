# app_bench: the main window and the data module over large journals,
# offscreen or on an X server of its own (bench/app/*.cpp).
file(GLOB app_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*.cpp)
if(app_bench_sources AND TARGET orisonary_app_program)
  add_executable(app_bench ${app_bench_sources})
  target_include_directories(app_bench PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # On the benchmark's own X server the keys and buttons are pressed there
  # (XTEST), as a person's would be.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb xcb-xtest)
  target_link_libraries(app_bench PRIVATE orisonary_app_program benchmark::benchmark PkgConfig::XCB_XTEST)
endif()
