# cmake -DRULE=<file> -P CheckIncludes.cmake
# Fails when a source of the rule includes a header of a folder under ROOT
# (src/) that is neither its own folder nor one of MAY_INCLUDE; the message
# names every such file and include, and the folders allowed.
# orisonary_include_rule() in OrisonaryHelpers.cmake writes the rule.
cmake_minimum_required(VERSION 3.25)
include(${RULE})
set(faults "")
foreach(source IN LISTS SOURCES)
  file(RELATIVE_PATH relative ${ROOT} ${source})
  get_filename_component(own ${relative} DIRECTORY)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    get_filename_component(folder "${header}" DIRECTORY)
    if("${folder}" STREQUAL "" OR "${folder}" STREQUAL "${own}" OR NOT IS_DIRECTORY ${ROOT}/${folder})
      continue()
    endif()
    if(NOT folder IN_LIST MAY_INCLUDE)
      set(allowed ${own} ${MAY_INCLUDE})
      list(JOIN allowed ", " allowed)
      list(APPEND faults "  ${source}: #include \"${header}\" (${own} may include only: ${allowed})")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n" faults)
  message(FATAL_ERROR "An include runs against the one-way order of the layers and rooms:\n${faults}\n")
endif()
