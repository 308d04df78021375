if(TARGET orisonary_backup)
  orisonary_fuzzer(backup_fuzz SOURCES backup_fuzz.cpp LIBS orisonary_backup)
endif()
