# SPDX-License-Identifier: MIT
# Checks a plugin module's dynamic symbol table: it defines GStreamer's two
# entry points of the plugin NAME and nothing else, so that no code of the
# plugin (the host layer, the C++ standard library's templates) can be seen
# or interposed by the process that loads it.
#
# cmake -DNM=<nm> -DPLUGIN=<path> -DNAME=<plugin name> -P check_plugin_exports.cmake

cmake_policy(VERSION 3.16)

foreach(var NM PLUGIN NAME)
  if(NOT ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
  RESULT_VARIABLE rc OUTPUT_VARIABLE defined ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${PLUGIN} failed (${rc}): ${err}")
endif()

set(expected gst_plugin_${NAME}_get_desc gst_plugin_${NAME}_register)
set(exported "")
set(failures "")
string(REPLACE "\n" ";" lines "${defined}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    set(type "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    list(APPEND exported "${symbol}")
    if(NOT symbol IN_LIST expected)
      list(APPEND failures "exports ${symbol} (${type})")
    elseif(NOT type STREQUAL "T")
      list(APPEND failures "${symbol} is exported with type ${type}, not as a function (T)")
    endif()
  elseif(NOT line STREQUAL "")
    list(APPEND failures "unexpected nm line: ${line}")
  endif()
endforeach()
foreach(symbol IN LISTS expected)
  if(NOT symbol IN_LIST exported)
    list(APPEND failures "does not export ${symbol}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${PLUGIN}:\n  ${text}")
endif()
message(STATUS "${PLUGIN}: exports [${exported}] only")
