# Checks the shared library's dynamic symbol table and dynamic section:
# exactly the seven wsptzmd_ functions are defined and exported, the status
# cache's read is left undefined for the loading program or the firmware to
# provide, the SONAME is libwsptzmd.so.1, and nothing binds the library's
# references to itself.
#
# cmake -DNM=<nm> -DREADELF=<readelf> -DLIBRARY=<path> -P check_exports.cmake

foreach(var NM READELF LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

function(run_tool out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(expected
  wsptzmd_free
  wsptzmd_get_sampling_interval
  wsptzmd_get_support
  wsptzmd_init
  wsptzmd_render_changes_xml
  wsptzmd_render_xml
  wsptzmd_sample_state)

# Defined dynamic symbols: "<address> <type> <name>".
run_tool(defined ${NM} -D --defined-only ${LIBRARY})
string(REPLACE "\n" ";" lines "${defined}")
set(exported "")
set(failures "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    list(APPEND exported "${name}")
    if(name MATCHES "^wsptzmd_" AND NOT type STREQUAL "T")
      list(APPEND failures "${name} is exported with type ${type}, not as a function (T)")
    endif()
  elseif(NOT line STREQUAL "")
    list(APPEND failures "unexpected nm line: ${line}")
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  if(exported)
    list(REMOVE_ITEM missing ${exported})
  endif()
  list(APPEND failures "exported symbols differ: extra [${extra}], missing [${missing}]")
endif()

# The status cache stays with the platform.
run_tool(undefined ${NM} -D --undefined-only ${LIBRARY})
if(NOT undefined MATCHES "(^|\n) +U status_cache_read_group(\n|$)")
  list(APPEND failures "status_cache_read_group is not an undefined symbol:\n${undefined}")
endif()

run_tool(dynamic ${READELF} -d ${LIBRARY})
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libwsptzmd\\.so\\.1\\]")
  list(APPEND failures "SONAME is not libwsptzmd.so.1:\n${dynamic}")
endif()
# -Bsymbolic would bind the library's own references before the host's.
if(dynamic MATCHES "\\(SYMBOLIC\\)|\\(FLAGS\\)[^\n]*SYMBOLIC")
  list(APPEND failures "the library is linked -Bsymbolic")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
message(STATUS "${LIBRARY}: exports [${exported}], status_cache_read_group undefined, "
               "SONAME libwsptzmd.so.1")
