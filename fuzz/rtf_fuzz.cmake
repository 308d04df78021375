if(TARGET orisonary_controls)
  orisonary_fuzzer(rtf_fuzz SOURCES rtf_fuzz.cpp LIBS orisonary_controls)
endif()
