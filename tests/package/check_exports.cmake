# SPDX-License-Identifier: MIT
# Checks the shared library's dynamic symbol table and dynamic section:
# exactly the seven wsptzmd_ functions are defined and exported, the status
# cache's read is left undefined (and weak) for the loading program or the
# firmware to provide, the SONAME is libwsptzmd.so.1, and nothing binds the
# library's references to itself. And what the library needs at run time: only GLib
# and the C library (libm allowed), plus the firmware's status cache when
# the build names one (STATUS_CACHE_LINKED=ON), no C++ runtime (no
# libstdc++, no libgcc_s, no GLIBCXX_/CXXABI_/GCC_ symbol version, no C++
# or unwinder symbol), and no RPATH or RUNPATH. A build instrumented by
# sanitizers (SANITIZED=ON) references their C++ runtime support, so there
# only the C++ runtime is not checked.
#
# cmake -DNM=<nm> -DREADELF=<readelf> -DOBJDUMP=<objdump> -DLIBRARY=<path>
#       [-DSTATUS_CACHE_LINKED=ON] [-DSANITIZED=ON] -P check_exports.cmake

cmake_policy(VERSION 3.16)

foreach(var NM READELF OBJDUMP LIBRARY)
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

# The status cache stays with the platform, and its absence does not stop
# the library from loading: the reference is weak.
run_tool(undefined ${NM} -D --undefined-only ${LIBRARY})
if(NOT undefined MATCHES "(^|\n) +w status_cache_read_group(\n|$)")
  list(APPEND failures "status_cache_read_group is not a weak undefined symbol:\n${undefined}")
endif()

run_tool(dynamic ${READELF} -d ${LIBRARY})
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libwsptzmd\\.so\\.1\\]")
  list(APPEND failures "SONAME is not libwsptzmd.so.1:\n${dynamic}")
endif()
# -Bsymbolic would bind the library's own references before the host's.
if(dynamic MATCHES "\\(SYMBOLIC\\)|\\(FLAGS\\)[^\n]*SYMBOLIC")
  list(APPEND failures "the library is linked -Bsymbolic")
endif()

# ---- Run-time dependencies ----
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${line}")
  list(APPEND needed "${name}")
endforeach()
set(others ${needed})
list(REMOVE_ITEM others libglib-2.0.so.0 libc.so.6 libm.so.6)
set(cxx_runtime_libraries "^lib(stdc\\+\\+|c\\+\\+|c\\+\\+abi|gcc_s|supc\\+\\+)\\.")
if(SANITIZED)
  list(FILTER others EXCLUDE REGEX "${cxx_runtime_libraries}")
endif()
foreach(name libglib-2.0.so.0 libc.so.6)
  if(NOT name IN_LIST needed)
    list(APPEND failures "does not need ${name}: NEEDED [${needed}]")
  endif()
endforeach()
list(LENGTH others n_others)
if(STATUS_CACHE_LINKED)
  set(allowed 1)
else()
  set(allowed 0)
endif()
if(n_others GREATER allowed OR "libwsptzmd-statuscache.so.1" IN_LIST others AND NOT STATUS_CACHE_LINKED)
  list(APPEND failures "needs more than GLib and the C library: NEEDED [${needed}]")
endif()
foreach(name IN LISTS others)
  if(name MATCHES "${cxx_runtime_libraries}")
    list(APPEND failures "needs a C++ runtime library: ${name}")
  endif()
endforeach()
if(dynamic MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
  list(APPEND failures "has a search path: ${CMAKE_MATCH_0}")
endif()

# Symbol versions and undefined symbols: lines of objdump -T are
# "<value> <flags> <section> <size> <version> <name>".
run_tool(symbols ${OBJDUMP} -T ${LIBRARY})
string(REPLACE "\n" ";" lines "${symbols}")
set(n_undefined 0)
foreach(line IN LISTS lines)
  if(SANITIZED OR NOT line MATCHES "^[0-9a-fA-F]+ ")
    continue()
  endif()
  if(line MATCHES "[ (](GLIBCXX|CXXABI|GCC)_[0-9.]+")
    list(APPEND failures "C++ runtime symbol version: ${line}")
  endif()
  if(NOT line MATCHES "\\*UND\\*")
    continue()
  endif()
  math(EXPR n_undefined "${n_undefined} + 1")
  string(REGEX REPLACE ".*[ \t]([^ \t]+)$" "\\1" name "${line}")
  # Mangled C++ names (operator new and delete, the standard library), the
  # C++ ABI outside the C library (__cxa_finalize and __cxa_atexit are
  # glibc's), personality routines and the unwinder.
  if(name MATCHES "^_Z|^__gxx_|^_Unwind_|^__aeabi_unwind_cpp_"
     OR (name MATCHES "^__cxa_" AND NOT line MATCHES "\\(GLIBC_[0-9.]+\\)"))
    list(APPEND failures "references the C++ runtime: ${line}")
  endif()
endforeach()
if(n_undefined EQUAL 0 AND NOT SANITIZED)
  list(APPEND failures "no undefined symbol read from ${OBJDUMP} -T:\n${symbols}")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${text}")
endif()
set(runtime "${n_undefined} undefined symbols, none of the C++ runtime")
if(SANITIZED)
  set(runtime "C++ runtime not checked (sanitized build)")
endif()
message(STATUS "${LIBRARY}: exports [${exported}], status_cache_read_group weak undefined, "
               "SONAME libwsptzmd.so.1, NEEDED [${needed}], no search path, "
               "${runtime}")
