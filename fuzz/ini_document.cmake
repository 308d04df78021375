if(TARGET orisonary_platform)
  orisonary_fuzzer(ini_document SOURCES ini_document.cpp LIBS orisonary_platform)
endif()
