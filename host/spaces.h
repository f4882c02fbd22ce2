/*
 * The ONVIF position spaces as hosts name them: the full URIs that the
 * library takes, the six short names that users may give instead, and the
 * library's own rule for which URIs it recognises.
 */
#ifndef WSPTZMD_HOST_SPACES_H
#define WSPTZMD_HOST_SPACES_H

#include <string>

namespace wsptzmd_host {

enum class space_kind { pantilt, zoom };

constexpr const char *PANTILT_SPACES_URI = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
constexpr const char *ZOOM_SPACES_URI = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";
constexpr const char *DEFAULT_PANTILT_SPACE =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char *DEFAULT_ZOOM_SPACE =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

/* One of the three short names of the kind (exactly, e.g.
 * "SphericalPositionSpaceDegrees") gives the full ONVIF URI; any other text
 * comes back as given. */
std::string expand_space_name(space_kind kind, const char *text);

/* Whether the library recognises `uri` as a space of the kind: leading
 * white space skipped, the prefix, then the first name that matches,
 * followed by the end or white space. */
bool space_uri_recognised(space_kind kind, const char *uri);

/* Whether `uri` is recognised as the millimetre zoom space, which can never
 * be rendered: the status cache publishes no focal lengths. */
bool zoom_space_is_millimeter(const char *uri);

/* The three short names of the kind, for --help and messages:
 * "PositionGenericSpace, SphericalPositionSpaceDegrees, DigitalPositionSpace". */
const char *space_short_names(space_kind kind);

} // namespace wsptzmd_host

#endif
