if(TARGET orisonary_store)
  orisonary_fuzzer(filter_expr_fuzz SOURCES filter_expr_fuzz.cpp LIBS orisonary_store)
endif()
