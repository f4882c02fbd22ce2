// SPDX-License-Identifier: MIT
#include "preset_option.h"

#include <cstring>

#include "camera_backend.h"
#include "ptz_request.h"
#include "ptz_spaces.h"
#include "report.h"
#include "xml_text.h"

using namespace wsptzmd_host;

namespace {

/* The three numbers after the name, each read as the services read one. */
bool parse_place(const std::string &text, double values[3])
{
  // The split has no limit and keeps empty pieces, so "10,20,3," gives four parts and fails the
  // count, while an empty text gives none.
  g_auto(GStrv) parts = g_strsplit(text.c_str(), ",", -1);
  bool good = g_strv_length(parts) == 3;
  for (int i = 0; good && i < 3; ++i)
    good = onvif::parse_number(parts[i], &values[i]);
  return good;
}

bool parse_one(const char *text, const ptz_head_limits &limits, start_preset *preset)
{
  /* The name ends at the last '=': the numbers hold none. */
  const char *equals = std::strrchr(text, '=');
  double place[3];
  // The order of these tests matters: place is unset until parse_place succeeds, and the || chain
  // reads it only after that. Each range is written as the negation of "inside", so a NaN, for
  // which every comparison is false, would be refused too.
  if (!equals || !parse_place(equals + 1, place) || !(place[0] >= -180 && place[0] <= 180) ||
      !(place[1] >= limits.tilt_min_deg && place[1] <= limits.tilt_max_deg) ||
      !(place[2] >= 1 && place[2] <= limits.magnification_max)) {
    report("--preset: not NAME=PAN,TILT,ZOOM with pan from -180 to 180 and tilt from %g to %g "
           "degrees and zoom from 1 to %g times: %s",
           limits.tilt_min_deg, limits.tilt_max_deg, limits.magnification_max,
           quote_input(text).c_str());
    return false;
  }
  // The text before the last '=' is the name, so "A=B=10,20,3" names the preset "A=B"; "=10,20,3"
  // leaves an empty name, refused below.
  preset->name.assign(text, static_cast<std::size_t>(equals - text));
  if (preset->name.empty() || !onvif::preset_name_fits(preset->name)) {
    report("--preset: the name is not 1 to %zu bytes of text without control characters: %s",
           onvif::PRESET_NAME_MAX_BYTES, quote_input(preset->name.c_str()).c_str());
    return false;
  }
  preset->pose.pan_deg = place[0];
  preset->pose.tilt_deg = place[1];
  // The pose doesn't hold the magnification itself: it is converted with the same limits it was
  // just checked against.
  preset->pose.zoom = onvif::zoom_of_magnification(limits, place[2]);
  return true;
}

} // namespace

bool parse_start_presets(char **texts, const ptz_head_limits &limits,
                         std::vector<start_preset> *presets)
{
  for (char **text = texts; text && *text; ++text) {
    start_preset preset;
    if (!parse_one(*text, limits, &preset))
      return false;
    // Names are compared with all that *presets holds, byte for byte, so "Door" and "door" are two
    // presets. On a failure the presets already appended stay in the vector.
    for (const start_preset &earlier : *presets) {
      if (earlier.name == preset.name) {
        report("--preset: the name %s is given twice", quote_input(preset.name.c_str()).c_str());
        return false;
      }
    }
    // Tested before the append, so exactly max_presets are accepted and the next one is refused.
    if (presets->size() >= limits.max_presets) {
      report("--preset: the head holds at most %u presets", limits.max_presets);
      return false;
    }
    presets->push_back(preset);
  }
  return true;
}

void add_start_presets(ptz_head &head, const std::vector<start_preset> &presets)
{
  for (const start_preset &preset : presets)
    head.add_preset(preset.name, preset.pose, nullptr);
}
