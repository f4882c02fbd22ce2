// SPDX-License-Identifier: MIT
#include "spaces.h"

#include <cstring>

namespace wsptzmd_host {

std::string expand_space_name(space_kind kind, const char *text)
{
  // The kind must match too, because "PositionGenericSpace" names both a pan-tilt and a zoom space
  // with different URIs.
  for (const space_name &space : SPACE_NAMES)
    if (space.kind == kind && std::strcmp(text, space.name) == 0)
      return space.uri;
  return text;
}

const space_name *named_space(space_kind kind, const char *text)
{
  for (const space_name &space : SPACE_NAMES)
    if (space.kind == kind &&
        (std::strcmp(text, space.name) == 0 || std::strcmp(text, space.uri) == 0))
      return &space;
  return nullptr;
}

std::string space_choices(space_kind kind)
{
  std::string last, text;
  for (const space_name &space : SPACE_NAMES) {
    if (space.kind != kind || space.refusal)
      continue;
    // Each name is held back in `last` until another follows, so that the final one can be joined
    // with "or". For zoom the refused third space is skipped, which gives "PositionGenericSpace or
    // NormalizedDigitalPosition".
    if (!last.empty())
      text += (text.empty() ? "" : ", ") + last;
    last = space.name;
  }
  return text.empty() ? last : text + " or " + last;
}

std::string space_help(space_kind kind)
{
  std::string text = kind == space_kind::pantilt ? "Pan-tilt" : "Zoom";
  text += " position space: a full ONVIF URI or one of the short names " + space_choices(kind);
  const char *default_name = nullptr;
  for (const space_name &space : SPACE_NAMES) {
    if (space.kind != kind)
      continue;
    // The first entry of the kind is the default, so reordering SPACE_NAMES changes this text, and
    // DEFAULT_ZOOM_SPACE relies on index 3 as well.
    if (!default_name) {
      default_name = space.name;
      text += std::string(" (default ") + default_name + ")";
    }
    if (space.refusal)
      text += std::string("; ") + space.name + " is refused: " + space.refusal;
  }
  return text;
}

} // namespace wsptzmd_host
