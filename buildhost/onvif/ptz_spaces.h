// SPDX-License-Identifier: MIT
/* The PTZ node's coordinate spaces: their names, ranges, and the
 * conversions between them and the head's own units. */
#ifndef WSPTZMD_ONVIF_PTZ_SPACES_H
#define WSPTZMD_ONVIF_PTZ_SPACES_H

#include <string>

#include "onvif_backend.h"
#include "spaces.h"

namespace onvif {

/* The position spaces are the library's; the others only the services'. */
constexpr const char *PT_POSITION_GENERIC =
    wsptzmd_host::space_uri(wsptzmd_host::space_kind::pantilt, "PositionGenericSpace");
constexpr const char *PT_POSITION_DEGREES =
    wsptzmd_host::space_uri(wsptzmd_host::space_kind::pantilt, "SphericalPositionSpaceDegrees");
constexpr const char *PT_TRANSLATION_GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";
constexpr const char *PT_TRANSLATION_FOV =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov";
constexpr const char *PT_VELOCITY_GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr const char *PT_SPEED_GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
constexpr const char *ZOOM_POSITION_GENERIC =
    wsptzmd_host::space_uri(wsptzmd_host::space_kind::zoom, "PositionGenericSpace");
constexpr const char *ZOOM_POSITION_DIGITAL =
    wsptzmd_host::space_uri(wsptzmd_host::space_kind::zoom, "NormalizedDigitalPosition");
static_assert(PT_POSITION_GENERIC && PT_POSITION_DEGREES && ZOOM_POSITION_GENERIC &&
              ZOOM_POSITION_DIGITAL);
constexpr const char *ZOOM_TRANSLATION_GENERIC =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";
constexpr const char *ZOOM_VELOCITY_GENERIC =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
constexpr const char *ZOOM_SPEED_GENERIC =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

/* The configuration's spaces, in which GetStatus answers. */
constexpr const char *STATUS_PANTILT_SPACE = PT_POSITION_GENERIC;
constexpr const char *STATUS_ZOOM_SPACE = ZOOM_POSITION_GENERIC;

/* The timeouts a continuous move may take, seconds. */
constexpr double CONTINUOUS_TIMEOUT_MIN_S = 1, CONTINUOUS_TIMEOUT_MAX_S = 600;
constexpr double CONTINUOUS_TIMEOUT_DEFAULT_S = 10;

/* The tt:SupportedPTZSpaces content (also the configuration options'
 * Spaces): the field-of-view space only where the profile has video. */
std::string supported_spaces_xml(const head_limits &limits, bool has_video);

/* The generic spaces, as the library renders them: pan and tilt in
 * degrees over 180, zoom over its scale. */
inline double generic_of_degrees(double degrees)
{
  return degrees / 180.0;
}
inline double degrees_of_generic(double x)
{
  return x * 180.0;
}

/* Zoom position and magnification: the head's magnification rises
 * linearly from 1 at zoom 0 to magnification_max at zoom_max. */
gint32 zoom_of_magnification(const head_limits &limits, double magnification);

/* Whether `value` lies in min..max, allowing for what a client's float
 * rounding adds; then the value put inside. */
bool within(double *value, double min, double max);

} // namespace onvif

#endif
