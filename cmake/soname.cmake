# zk_soname(OUT NAME DIRS...): the name the dynamic loader knows the shared
# library libNAME.so by (its SONAME, as libNAME.so.1), for a program that
# loads it with dlopen instead of linking to it. The library is looked for
# in DIRS, then where find_library looks; a library that is not found, or
# has no SONAME, stops the configuration.
function(zk_soname out name)
  find_library(zk_soname_path_${name} NAMES ${name} HINTS ${ARGN})
  set(path ${zk_soname_path_${name}})
  if(NOT path)
    message(FATAL_ERROR "lib${name}: not found")
  endif()
  execute_process(COMMAND ${CMAKE_READELF} -d ${path} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "${path}: no SONAME (${CMAKE_READELF} -d)")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
