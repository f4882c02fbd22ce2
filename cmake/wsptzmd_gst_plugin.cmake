# SPDX-License-Identifier: MIT
# wsptzmd_add_gst_plugin(<target> [NO_INSTALL] <sources>...)
#
# A GStreamer plugin of this project: a module that exports only its
# plugin description (gst_plugin_exports.map), built into the one folder
# WSPTZMD_GST_PLUGIN_DIR, so that GST_PLUGIN_PATH names a single place.
set(WSPTZMD_GST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/gstreamer-1.0)
set(WSPTZMD_GST_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/gst_plugin_exports.map)

function(wsptzmd_add_gst_plugin target)
  cmake_parse_arguments(arg "NO_INSTALL" "" "" ${ARGN})
  add_library(${target} MODULE ${arg_UNPARSED_ARGUMENTS})
  # GST_PLUGIN_DEFINE names the source package PACKAGE.
  target_compile_definitions(${target} PRIVATE
    PACKAGE="wsptzmd" WSPTZMD_VERSION="${PROJECT_VERSION}")
  target_compile_options(${target} PRIVATE ${WSPTZMD_WARNINGS})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${WSPTZMD_GST_PLUGIN_EXPORTS}")
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${WSPTZMD_GST_PLUGIN_DIR}
    LINK_DEPENDS ${WSPTZMD_GST_PLUGIN_EXPORTS}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT arg_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
    wsptzmd_install_rpath(${target} DESTINATION ${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0)
  endif()
endfunction()
