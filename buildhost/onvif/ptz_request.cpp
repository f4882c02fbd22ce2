// SPDX-License-Identifier: MIT
#include "ptz_request.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ptz_spaces.h"
#include "xml_text.h"

namespace onvif {

namespace {

// `two_d` decides whether `y` is required: a zoom vector needs only `x`, and its `y` stays 0. A
// missing or unparsable coordinate returns false with `present` still false, though `x` may
// already be written.
bool read_vector(const xmlNode *element, bool two_d, vector_arg *out)
{
  std::string x, y;
  if (!attribute(element, "x", &x) || !parse_number(x, &out->x))
    return false;
  if (two_d && (!attribute(element, "y", &y) || !parse_number(y, &out->y)))
    return false;
  // The result is ignored because a vector without a space is valid.
  attribute(element, "space", &out->space);
  out->present = true;
  return true;
}

} // namespace

std::optional<outcome> read_ptz_vector(const xmlNode *parent, vector_arg *pantilt, vector_arg *zoom)
{
  const xmlNode *p = child(parent, "PanTilt");
  const xmlNode *z = child(parent, "Zoom");
  // An absent child is no fault and leaves `present` false, which is how callers tell "not given"
  // from a vector of zeros.
  if ((p && !read_vector(p, true, pantilt)) || (z && !read_vector(z, false, zoom)))
    return fail(sender_fault("InvalidArgs", nullptr, "A vector lacks its coordinates"));
  return std::nullopt;
}

// Without a Speed, `*speed` keeps the values the caller put there. Pan and tilt are stored before
// zoom is checked, so a zoom fault can leave `*speed` half updated; use it only when no fault
// comes back.
std::optional<outcome> read_speed(const call &c, head_speed *speed)
{
  const xmlNode *element = child(c.request, "Speed");
  if (!element)
    return std::nullopt;
  vector_arg pantilt, zoom;
  if (auto fault = read_ptz_vector(element, &pantilt, &zoom))
    return fault;
  if (pantilt.present) {
    if (!pantilt.space.empty() && pantilt.space != PT_SPEED_GENERIC)
      return invalid_arg("SpaceNotSupported", "The speed space is not supported");
    // The test also clamps in place, so 1.0000005 becomes 1 before the maximum is taken. Speeds of
    // 0.3 and 0.8 then drive the head at 0.8.
    if (!within(&pantilt.x, 0, 1) || !within(&pantilt.y, 0, 1))
      return invalid_arg("InvalidSpeed", "The speed is outside the speed space");
    /* One speed for the head: the faster axis's. */
    speed->pantilt = std::max(pantilt.x, pantilt.y);
  }
  if (zoom.present) {
    if (!zoom.space.empty() && zoom.space != ZOOM_SPEED_GENERIC)
      return invalid_arg("SpaceNotSupported", "The speed space is not supported");
    if (!within(&zoom.x, 0, 1))
      return invalid_arg("InvalidSpeed", "The speed is outside the speed space");
    speed->zoom = zoom.x;
  }
  return std::nullopt;
}

std::optional<outcome> head_refusal(head_reply reply, const char *refused_subcode)
{
  switch (reply) {
  case head_reply::done:
    return std::nullopt;
  case head_reply::refused:
    return invalid_arg(refused_subcode, "The head cannot make this move at the speed asked");
  case head_reply::no_preset:
    break;
  }
  return invalid_arg("NoToken", "No such preset");
}

std::optional<outcome> check_profile(const call &c)
{
  // A missing token reads as an empty string and so gets the same fault as a wrong one.
  if (request_text(c, "ProfileToken") != PROFILE_TOKEN)
    return invalid_arg("NoProfile", "The requested profile token does not exist");
  return std::nullopt;
}

} // namespace onvif
