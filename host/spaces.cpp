/*
 * Decides which ONVIF position space a text names, for pan-tilt or zoom. The kind selects a URI
 * prefix and a table of three names, and both directions of work share these: expansion joins
 * prefix and name, while recognition strips the prefix and looks the name up. Recognition yields a
 * table index, which the two yes-or-no queries then test. There is no mutable state, so calls may
 * come in any order.
 */
#include "spaces.h"

#include <cctype>
#include <cstring>

namespace wsptzmd_host {

namespace {

constexpr const char *PANTILT_NAMES[3] = {"PositionGenericSpace", "SphericalPositionSpaceDegrees",
                                          "DigitalPositionSpace"};
constexpr const char *ZOOM_NAMES[3] = {"PositionGenericSpace", "PositionSpaceMillimeter",
                                       "NormalizedDigitalPosition"};
// Position of "PositionSpaceMillimeter" in ZOOM_NAMES; reordering that table means changing this
// too.
constexpr int MILLIMETER_INDEX = 1;

const char *prefix_of(space_kind kind)
{
  return kind == space_kind::pantilt ? PANTILT_SPACES_URI : ZOOM_SPACES_URI;
}

const char *const *names_of(space_kind kind)
{
  return kind == space_kind::pantilt ? PANTILT_NAMES : ZOOM_NAMES;
}

/* The index the library would take for `uri`, or -1. */
int space_index(space_kind kind, const char *uri)
{
  /* Outside input: isspace of a negative char is undefined. */
  while (std::isspace(static_cast<unsigned char>(*uri)))
    ++uri;
  const char *prefix = prefix_of(kind);
  const std::size_t prefix_length = std::strlen(prefix);
  if (std::strncmp(uri, prefix, prefix_length) != 0)
    return -1;
  const char *rest = uri + prefix_length;
  const char *const *names = names_of(kind);
  for (int i = 0; i < 3; ++i) {
    const std::size_t length = std::strlen(names[i]);
    if (std::strncmp(rest, names[i], length) != 0)
      continue;
    /* The first name that matches decides. */
    const unsigned char after = static_cast<unsigned char>(rest[length]);
    // The name must end here: "PositionGenericSpace x" gives 0, but "PositionGenericSpaceX" gives
    // -1.
    return after == '\0' || std::isspace(after) ? i : -1;
  }
  return -1;
}

} // namespace

// The comparison is exact, so a short name with white space around it is not expanded, although
// recognition tolerates such space around a full URI.
std::string expand_space_name(space_kind kind, const char *text)
{
  const char *const *names = names_of(kind);
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(text, names[i]) == 0)
      return std::string(prefix_of(kind)) + names[i];
  return text;
}

bool space_uri_recognised(space_kind kind, const char *uri)
{
  return space_index(kind, uri) >= 0;
}

bool zoom_space_is_millimeter(const char *uri)
{
  return space_index(space_kind::zoom, uri) == MILLIMETER_INDEX;
}

const char *space_short_names(space_kind kind)
{
  return kind == space_kind::pantilt
             ? "PositionGenericSpace, SphericalPositionSpaceDegrees, DigitalPositionSpace"
             : "PositionGenericSpace, PositionSpaceMillimeter, NormalizedDigitalPosition";
}

} // namespace wsptzmd_host
