if(TARGET orisonary_dbf)
  orisonary_fuzzer(dbf_open_fuzz SOURCES dbf_open_fuzz.cpp LIBS orisonary_dbf)
endif()
