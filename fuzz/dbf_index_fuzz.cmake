if(TARGET orisonary_dbf)
  orisonary_fuzzer(dbf_index_fuzz SOURCES dbf_index_fuzz.cpp LIBS orisonary_dbf)
endif()
