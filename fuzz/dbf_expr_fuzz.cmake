if(TARGET orisonary_dbf)
  orisonary_fuzzer(dbf_expr_fuzz SOURCES dbf_expr_fuzz.cpp LIBS orisonary_dbf)
endif()
