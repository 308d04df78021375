if(TARGET orisonary_platform)
  orisonary_fuzzer(component_stream_fuzz SOURCES component_stream_fuzz.cpp LIBS orisonary_platform)
endif()
