if(TARGET orisonary_store)
  orisonary_fuzzer(table_stream_fuzz SOURCES table_stream_fuzz.cpp LIBS orisonary_store)
endif()
