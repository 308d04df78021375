if(TARGET orisonary_store)
  orisonary_fuzzer(memtable_layout SOURCES memtable_layout.cpp LIBS orisonary_store)
endif()
