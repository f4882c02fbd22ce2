# SPDX-License-Identifier: MIT
# GLib 2 for the wsptzmd package, found through pkg-config as the imported
# target wsptzmd::glib. Loaded by wsptzmdConfig.cmake through
# find_dependency; the search runs inside a function, so that it sets none
# of the calling project's variables (its GLIB_* and PKG_CONFIG_* ones
# included). If GLib is not found, wsptzmd_glib_FOUND is false and
# wsptzmd_glib_NOT_FOUND_MESSAGE says why.
function(_wsptzmd_find_glib)
  if(TARGET wsptzmd::glib)
    return()
  endif()
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    set(wsptzmd_glib_NOT_FOUND_MESSAGE "pkg-config was not found, so GLib (glib-2.0) cannot be"
        PARENT_SCOPE)
    return()
  endif()
  pkg_check_modules(_wsptzmd_glib QUIET IMPORTED_TARGET glib-2.0)
  if(NOT _wsptzmd_glib_FOUND)
    set(wsptzmd_glib_NOT_FOUND_MESSAGE
        "pkg-config (${PKG_CONFIG_EXECUTABLE}) does not find glib-2.0; is GLib's development package installed, or PKG_CONFIG_PATH/PKG_CONFIG_LIBDIR set for it?"
        PARENT_SCOPE)
    return()
  endif()
  add_library(wsptzmd::glib INTERFACE IMPORTED)
  set_target_properties(wsptzmd::glib PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::_wsptzmd_glib)
endfunction()

unset(wsptzmd_glib_NOT_FOUND_MESSAGE)
_wsptzmd_find_glib()
if(TARGET wsptzmd::glib)
  set(wsptzmd_glib_FOUND TRUE)
else()
  set(wsptzmd_glib_FOUND FALSE)
endif()
