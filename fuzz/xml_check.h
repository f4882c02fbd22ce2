/* SPDX-License-Identifier: MIT */
/* The shape every rendered tt:PTZStatus document must have, checked with
 * libxml2 independently of its exact text. */
#ifndef WSPTZMD_FUZZ_XML_CHECK_H
#define WSPTZMD_FUZZ_XML_CHECK_H

#include <string>

namespace fuzz {

/* Once, before any check. */
void init_xml_check();

/*
 * Empty if `text` is a well-formed tt:PTZStatus fragment (once the tt
 * prefix is declared) that follows the template: Position (PanTilt?,
 * Zoom?)?, MoveStatus (PanTilt?, Zoom?)?, UtcTime, with non-empty blocks,
 * numeric coordinates, known status words and the given space URIs.
 * Otherwise what is wrong.
 */
std::string ptz_status_problem(const std::string &text, const std::string &pantilt_space_uri,
                               const std::string &zoom_space_uri);

} // namespace fuzz

#endif
