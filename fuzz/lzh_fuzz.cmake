if(TARGET orisonary_store)
  orisonary_fuzzer(lzh_fuzz SOURCES lzh_fuzz.cpp LIBS orisonary_store)
endif()
