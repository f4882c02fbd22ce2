// SPDX-License-Identifier: MIT
/*
 * Presets given on the command line, --preset NAME=PAN,TILT,ZOOM: pan and
 * tilt in degrees, zoom as the magnification, as a tester reads a place
 * off the test picture. The head holds them from the start, in the order
 * given, as a client's SetPreset would have made them.
 */
#ifndef WSPTZMD_CAMERA_PRESET_OPTION_H
#define WSPTZMD_CAMERA_PRESET_OPTION_H

#include <string>
#include <vector>

#include "ptz_head.h"

struct start_preset {
  std::string name;
  wsptzmd_host::ptz_pose pose;
};

/* Reads every --preset text (a null-terminated list, may be null) for a
 * head with `limits`: a name the PTZ service keeps, not given twice, pan
 * -180..180, tilt and magnification within the limits, at most
 * max_presets of them. Returns false after reporting the first problem in
 * one line that names the option. */
bool parse_start_presets(char **texts, const wsptzmd_host::ptz_head_limits &limits,
                         std::vector<start_preset> *presets);

/* Gives the head the presets. */
void add_start_presets(wsptzmd_host::ptz_head &head, const std::vector<start_preset> &presets);

#endif
