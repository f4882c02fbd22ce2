// SPDX-License-Identifier: MIT
/* The PTZ service's moves: absolute, relative, continuous and stop. */
#include <algorithm>
#include <cmath>

#include "ptz_request.h"
#include "ptz_spaces.h"
#include "services.h"
#include "xml_text.h"
#include "xs_duration.h"

namespace onvif {

// Turns the PTZ move requests into calls on the backend. Each handler checks the profile, reads
// its arguments and checks them, and calls the backend to move or stop as its last step, so a
// request refused earlier moves nothing. A pan-tilt or zoom part that the client left out stays an
// unset optional, which keeps "not asked for" apart from a zero. Absolute and relative moves are
// converted to degrees and zoom units, while continuous ones keep their -1 to 1 velocities.
outcome absolute_move(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  const xmlNode *position = child(c.request, "Position");
  if (!position)
    return fail(sender_fault("InvalidArgs", nullptr, "Position is missing"));
  vector_arg pantilt, zoom;
  head_speed speed;
  if (auto fault = read_ptz_vector(position, &pantilt, &zoom))
    return *fault;
  if (auto fault = read_speed(c, &speed))
    return *fault;
  const head_limits limits = c.backend.limits();
  std::optional<double> pan, tilt;
  std::optional<gint32> zoom_target;
  if (pantilt.present) {
    // A vector without a space counts as generic, as it does for the zoom below.
    const bool generic = pantilt.space.empty() || pantilt.space == PT_POSITION_GENERIC;
    if (!generic && pantilt.space != PT_POSITION_DEGREES)
      return invalid_arg("SpaceNotSupported", "The pan-tilt space is not supported");
    double x = pantilt.x, y = pantilt.y;
    // The scale brings the limits into the client's unit for the check, and dividing by it gives
    // degrees. In the generic space x = 0.5 becomes 0.5 / (1/180) = 90 degrees, and a tilt limit
    // of 90 degrees is checked as 0.5. In the degrees space the scale is 1 and nothing changes.
    const double scale = generic ? 1.0 / 180.0 : 1.0;
    if (!within(&x, -180 * scale, 180 * scale) ||
        !within(&y, limits.tilt_min_deg * scale, limits.tilt_max_deg * scale))
      return invalid_arg("InvalidPosition", "The position is outside the node's range");
    pan = x / scale;
    tilt = y / scale;
  }
  if (zoom.present) {
    double x = zoom.x;
    if (zoom.space.empty() || zoom.space == ZOOM_POSITION_GENERIC) {
      if (!within(&x, 0, 1))
        return invalid_arg("InvalidPosition", "The zoom is outside the node's range");
      // Rounds to the nearest unit: with a zoom_max of 1000, x = 0.2506 gives 251.
      zoom_target = static_cast<gint32>(std::lround(x * limits.zoom_max));
    } else if (zoom.space == ZOOM_POSITION_DIGITAL) {
      if (!within(&x, 1, limits.magnification_max))
        return invalid_arg("InvalidPosition", "The zoom is outside the node's range");
      zoom_target = zoom_of_magnification(limits, x);
    } else {
      return invalid_arg("SpaceNotSupported", "The zoom space is not supported");
    }
  }
  if (auto fault = head_refusal(c.backend.absolute_move(pan, tilt, zoom_target, speed)))
    return *fault;
  return answer("<tptz:AbsoluteMoveResponse/>");
}

// Moves by an offset from the present position. An offset outside -1 to 1 is refused, but one in
// range that would pass a tilt or zoom limit is shortened to reach it. At a tilt of 80 degrees
// with a limit of 90, an offset of 20 clamps the target to 90 and leaves 10 to move. Pan is not
// clamped here.
outcome relative_move(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  const xmlNode *translation = child(c.request, "Translation");
  if (!translation)
    return fail(sender_fault("InvalidArgs", nullptr, "Translation is missing"));
  vector_arg pantilt, zoom;
  head_speed speed;
  if (auto fault = read_ptz_vector(translation, &pantilt, &zoom))
    return *fault;
  if (auto fault = read_speed(c, &speed))
    return *fault;
  const head_limits limits = c.backend.limits();
  // Read once, so that the field of view, the tilt clamp and the zoom steps below all refer to the
  // same position.
  const head_position now = c.backend.position();
  std::optional<double> pan, tilt;
  std::optional<gint32> zoom_steps;
  if (pantilt.present) {
    const bool generic = pantilt.space.empty() || pantilt.space == PT_TRANSLATION_GENERIC;
    // The field-of-view space counts as supported only while the backend has video; without it the
    // request gets SpaceNotSupported.
    const bool fov = pantilt.space == PT_TRANSLATION_FOV && c.backend.has_video();
    if (!generic && !fov)
      return invalid_arg("SpaceNotSupported", "The pan-tilt space is not supported");
    double x = pantilt.x, y = pantilt.y;
    if (!within(&x, -1, 1) || !within(&y, -1, 1))
      return invalid_arg("InvalidTranslation", "The translation is outside the node's range");
    if (generic) {
      pan = degrees_of_generic(x);
      tilt = degrees_of_generic(y);
    } else {
      /* (1, 1) is the upper right corner of the view. */
      pan = x * now.fov_horizontal_deg / 2;
      tilt = y * now.fov_vertical_deg / 2;
    }
    /* A move past a tilt limit stops at the limit. */
    *tilt =
        std::clamp(now.tilt_deg + *tilt, limits.tilt_min_deg, limits.tilt_max_deg) - now.tilt_deg;
  }
  if (zoom.present) {
    if (!zoom.space.empty() && zoom.space != ZOOM_TRANSLATION_GENERIC)
      return invalid_arg("SpaceNotSupported", "The zoom space is not supported");
    double x = zoom.x;
    if (!within(&x, -1, 1))
      return invalid_arg("InvalidTranslation", "The translation is outside the node's range");
    // The target is clamped first and the steps are taken from it. With a zoom_max of 1000 and the
    // zoom at 900, x = 0.3 asks for 1200, is held at 1000 and leaves 100 steps.
    const gint32 target = std::clamp(
        now.zoom + static_cast<gint32>(std::lround(x * limits.zoom_max)), 0, limits.zoom_max);
    zoom_steps = target - now.zoom;
  }
  if (auto fault = head_refusal(c.backend.relative_move(pan, tilt, zoom_steps, speed)))
    return *fault;
  return answer("<tptz:RelativeMoveResponse/>");
}

// Starts a move at a velocity with a time limit. A Speed element is not read, since the velocity
// itself says how fast.
outcome continuous_move(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  const xmlNode *velocity = child(c.request, "Velocity");
  if (!velocity)
    return fail(sender_fault("InvalidArgs", nullptr, "Velocity is missing"));
  vector_arg pantilt, zoom;
  if (auto fault = read_ptz_vector(velocity, &pantilt, &zoom))
    return *fault;
  // Stays in force when the request has no Timeout, so the backend is given a time limit in either
  // case.
  double timeout_s = CONTINUOUS_TIMEOUT_DEFAULT_S;
  const xmlNode *timeout = child(c.request, "Timeout");
  if (timeout) {
    if (!read_xs_duration(text_of(timeout), &timeout_s))
      return fail(sender_fault("InvalidArgs", nullptr, "Timeout is not a duration"));
    // Both bounds are themselves accepted; a value beyond them is refused, not clamped.
    if (timeout_s < CONTINUOUS_TIMEOUT_MIN_S || timeout_s > CONTINUOUS_TIMEOUT_MAX_S)
      return invalid_arg("TimeoutNotSupported", "The timeout is outside the supported range");
  }
  std::optional<double> pan, tilt, zoom_velocity;
  if (pantilt.present) {
    if (!pantilt.space.empty() && pantilt.space != PT_VELOCITY_GENERIC)
      return invalid_arg("SpaceNotSupported", "The pan-tilt space is not supported");
    double x = pantilt.x, y = pantilt.y;
    if (!within(&x, -1, 1) || !within(&y, -1, 1))
      return invalid_arg("InvalidVelocity", "The velocity is outside the node's range");
    // Passed on as the fraction the client sent, with no conversion to degrees.
    pan = x;
    tilt = y;
  }
  if (zoom.present) {
    if (!zoom.space.empty() && zoom.space != ZOOM_VELOCITY_GENERIC)
      return invalid_arg("SpaceNotSupported", "The zoom space is not supported");
    double x = zoom.x;
    if (!within(&x, -1, 1))
      return invalid_arg("InvalidVelocity", "The velocity is outside the node's range");
    zoom_velocity = x;
  }
  if (auto fault = head_refusal(c.backend.continuous_move(pan, tilt, zoom_velocity, timeout_s),
                                "InvalidVelocity"))
    return *fault;
  return answer("<tptz:ContinuousMoveResponse/>");
}

// Stops pan-tilt, zoom or both. With neither flag given both stop; PanTilt = false alone stops
// just the zoom.
outcome stop(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  bool pantilt = true, zoom = true;
  const std::string p = request_text(c, "PanTilt"), z = request_text(c, "Zoom");
  // An empty text skips the parse and leaves its flag true. Both flags are parsed before the
  // backend is called, so one malformed flag means that nothing is stopped.
  if ((!p.empty() && !parse_boolean(p, &pantilt)) || (!z.empty() && !parse_boolean(z, &zoom)))
    return fail(sender_fault("InvalidArgs", nullptr, "PanTilt and Zoom are booleans"));
  c.backend.stop(pantilt, zoom);
  return answer("<tptz:StopResponse/>");
}

} // namespace onvif
