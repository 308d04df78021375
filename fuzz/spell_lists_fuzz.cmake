if(TARGET orisonary_controls)
  orisonary_fuzzer(spell_lists_fuzz SOURCES spell_lists_fuzz.cpp LIBS orisonary_controls)
endif()
