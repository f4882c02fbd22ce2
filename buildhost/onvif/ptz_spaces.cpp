// SPDX-License-Identifier: MIT
#include "ptz_spaces.h"

#include <algorithm>
#include <cmath>

#include "xml_text.h"

namespace onvif {

namespace {

// The helpers here add the "tt:" prefix themselves, so `element` is passed without one.
std::string range_xml(const char *element, double min, double max)
{
  return std::string("<tt:") + element + "><tt:Min>" + number(min) + "</tt:Min><tt:Max>" +
         number(max) + "</tt:Max></tt:" + element + ">";
}

std::string space_2d(const char *element, const char *uri, double x_min, double x_max, double y_min,
                     double y_max)
{
  return std::string("<tt:") + element + "><tt:URI>" + uri + "</tt:URI>" +
         range_xml("XRange", x_min, x_max) + range_xml("YRange", y_min, y_max) + "</tt:" + element +
         ">";
}

std::string space_1d(const char *element, const char *uri, double x_min, double x_max)
{
  return std::string("<tt:") + element + "><tt:URI>" + uri + "</tt:URI>" +
         range_xml("XRange", x_min, x_max) + "</tt:" + element + ">";
}

} // namespace

// Each space is an element of its own, and spaces of one kind stand together in the schema's
// order; keep new ones within their group. The absolute tilt range appears in two units: a minimum
// of -90 degrees is -0.5 in the generic space and -90 in the degrees space.
std::string supported_spaces_xml(const head_limits &limits, bool has_video)
{
  std::string out;
  out += space_2d("AbsolutePanTiltPositionSpace", PT_POSITION_GENERIC, -1, 1,
                  generic_of_degrees(limits.tilt_min_deg), generic_of_degrees(limits.tilt_max_deg));
  out += space_2d("AbsolutePanTiltPositionSpace", PT_POSITION_DEGREES, -180, 180,
                  limits.tilt_min_deg, limits.tilt_max_deg);
  out += space_1d("AbsoluteZoomPositionSpace", ZOOM_POSITION_GENERIC, 0, 1);
  // Magnification starts at 1, the unmagnified picture, not at 0.
  out += space_1d("AbsoluteZoomPositionSpace", ZOOM_POSITION_DIGITAL, 1, limits.magnification_max);
  out += space_2d("RelativePanTiltTranslationSpace", PT_TRANSLATION_GENERIC, -1, 1, -1, 1);
  if (has_video)
    out += space_2d("RelativePanTiltTranslationSpace", PT_TRANSLATION_FOV, -1, 1, -1, 1);
  out += space_1d("RelativeZoomTranslationSpace", ZOOM_TRANSLATION_GENERIC, -1, 1);
  out += space_2d("ContinuousPanTiltVelocitySpace", PT_VELOCITY_GENERIC, -1, 1, -1, 1);
  out += space_1d("ContinuousZoomVelocitySpace", ZOOM_VELOCITY_GENERIC, -1, 1);
  out += space_1d("PanTiltSpeedSpace", PT_SPEED_GENERIC, 0, 1);
  out += space_1d("ZoomSpeedSpace", ZOOM_SPEED_GENERIC, 0, 1);
  return out;
}

gint32 zoom_of_magnification(const head_limits &limits, double magnification)
{
  // A head that cannot magnify has only position 0; returning here also avoids dividing by zero
  // below.
  if (limits.magnification_max <= 1)
    return 0;
  // With magnification_max 5 and zoom_max 100, a magnification of 3 is (3 - 1) / (5 - 1) = 0.5,
  // position 50. Requests below 1 or above 5 are clamped to 0 and 100.
  const double fraction = (magnification - 1) / (limits.magnification_max - 1);
  return static_cast<gint32>(
      std::lround(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(limits.zoom_max)));
}

bool within(double *value, double min, double max)
{
  /* A float keeps about seven digits. */
  const double slack = 1e-6 * std::max({1.0, std::fabs(min), std::fabs(max)});
  // Written as a negation so that NaN, for which both comparisons are false, is refused. The slack
  // grows with the range: 0.000001 for -1..1, but 0.00018 for -180..180. A refused value is left
  // unchanged.
  if (!(*value >= min - slack && *value <= max + slack))
    return false;
  *value = std::clamp(*value, min, max);
  return true;
}

} // namespace onvif
