# SPDX-License-Identifier: MIT
# wsptzmd_install_rpath(<target> [DESTINATION <dir>])
#
# Gives a program or plugin of this project, installed in <dir> (relative
# to the install prefix; default: the binary directory for an executable,
# the library directory otherwise), the RUNPATH it needs to find
# libwsptzmd.so.1 once installed: none when the library directory is one
# of the system's (the loader searches it anyway), else a path relative to
# $ORIGIN, so that the installed tree can be moved as a whole (e.g.
# `cmake --install --prefix` elsewhere). The decision is taken for the
# prefix the build was configured with.
function(wsptzmd_install_rpath target)
  cmake_parse_arguments(arg "" "DESTINATION" "" ${ARGN})
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wsptzmd_install_rpath: unexpected arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DESTINATION)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(arg_DESTINATION "${CMAKE_INSTALL_BINDIR}")
    else()
      set(arg_DESTINATION "${CMAKE_INSTALL_LIBDIR}")
    endif()
  endif()

  set(system_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}
                  ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST system_dirs)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "")
    return()
  endif()

  if(IS_ABSOLUTE "${arg_DESTINATION}")
    set(from "${arg_DESTINATION}")
  else()
    set(from "${CMAKE_INSTALL_PREFIX}/${arg_DESTINATION}")
  endif()
  file(RELATIVE_PATH to_libdir "${from}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  if(to_libdir STREQUAL "")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${to_libdir}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()
