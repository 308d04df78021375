if(TARGET orisonary_platform)
  orisonary_fuzzer(setting_text SOURCES setting_text.cpp LIBS orisonary_platform)
endif()
