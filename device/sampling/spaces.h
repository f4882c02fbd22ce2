/* SPDX-License-Identifier: MIT */
/*
 * The ONVIF position spaces as hosts name them: one table of the six
 * spaces of the library, with the short names that users may give instead
 * of the full URIs. Which URI text names which space is the library's
 * matter alone: a host expands a short name and passes every other text
 * to the library as given.
 */
#ifndef WSPTZMD_HOST_SPACES_H
#define WSPTZMD_HOST_SPACES_H

#include <string>
#include <string_view>

namespace wsptzmd_host {

enum class space_kind { pantilt, zoom };

struct space_name {
  space_kind kind;
  const char *name; /* the short name */
  const char *uri;
  /* Why the space can never be used, or nullptr. */
  const char *refusal;
};

/* The default of each kind comes first. */
constexpr space_name SPACE_NAMES[] = {
    {space_kind::pantilt, "PositionGenericSpace",
     "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", nullptr},
    {space_kind::pantilt, "SphericalPositionSpaceDegrees",
     "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees", nullptr},
    {space_kind::pantilt, "DigitalPositionSpace",
     "http://www.onvif.org/ver10/tptz/PanTiltSpaces/DigitalPositionSpace", nullptr},
    {space_kind::zoom, "PositionGenericSpace",
     "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace", nullptr},
    {space_kind::zoom, "NormalizedDigitalPosition",
     "http://www.onvif.org/ver10/tptz/ZoomSpaces/NormalizedDigitalPosition", nullptr},
    {space_kind::zoom, "PositionSpaceMillimeter",
     "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionSpaceMillimeter",
     "the status cache publishes no focal lengths, so no zoom position can be given in "
     "millimetres"},
};

constexpr const char *DEFAULT_PANTILT_SPACE = SPACE_NAMES[0].uri;
constexpr const char *DEFAULT_ZOOM_SPACE = SPACE_NAMES[3].uri;

/* The URI of the table's space of the kind with the short name `name`, or
 * nullptr: for constants that name one space. */
constexpr const char *space_uri(space_kind kind, std::string_view name)
{
  for (const space_name &space : SPACE_NAMES)
    if (space.kind == kind && name == space.name)
      return space.uri;
  return nullptr;
}

/* The full URI for a short name of the kind (exactly, e.g.
 * "SphericalPositionSpaceDegrees"); any other text comes back as given. */
std::string expand_space_name(space_kind kind, const char *text);

/* The space of the kind that `text` names exactly, by short name or full
 * URI, or nullptr. */
const space_name *named_space(space_kind kind, const char *text);

/* The spaces of the kind that can be used, for --help and messages:
 * "PositionGenericSpace, SphericalPositionSpaceDegrees or DigitalPositionSpace". */
std::string space_choices(space_kind kind);

/* The help text of a space option or property of the kind: the choices,
 * the default and the refused spaces with the reason. */
std::string space_help(space_kind kind);

} // namespace wsptzmd_host

#endif
