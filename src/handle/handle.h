/* SPDX-License-Identifier: MIT */
/* The set-up record of one PTZ group, shared by the library's parts. */
#ifndef WSPTZMD_HANDLE_H
#define WSPTZMD_HANDLE_H

#include <cstdint>
#include <string_view>

#include "ptz_group.h"
#include "wsptzmd.h"

/* Fixed after wsptzmd_init; every other call only reads it. */
struct wsptzmd_handle {
  guint32 group;
  gint32 sampling_interval;
  gboolean pantilt_status_supported;
  gboolean zoom_status_supported;
  wsptzmd_filter filter;
  gint32 pantilt_space;
  gint32 zoom_space;
};

namespace detail {

constexpr std::string_view PANTILT_SPACES_URI = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
constexpr std::string_view ZOOM_SPACES_URI = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";
static_assert(PANTILT_SPACES_URI.size() == 46 && ZOOM_SPACES_URI.size() == 43);

constexpr int SPACE_COUNT = 3;

/* Indexed by the handle's space index. */
constexpr std::string_view PANTILT_SPACE_NAMES[SPACE_COUNT] = {
    "PositionGenericSpace", "SphericalPositionSpaceDegrees", "DigitalPositionSpace"};
constexpr std::string_view ZOOM_SPACE_NAMES[SPACE_COUNT] = {
    "PositionGenericSpace", "PositionSpaceMillimeter", "NormalizedDigitalPosition"};

static_assert(PTZ_MOVE_STATUS_IDLE == gint32{PTZ_GROUP_STATUS_IDLE} &&
                  PTZ_MOVE_STATUS_MOVING == gint32{PTZ_GROUP_STATUS_MOVING} &&
                  PTZ_MOVE_STATUS_UNKNOWN == gint32{PTZ_GROUP_STATUS_UNKNOWN},
              "a usable status code is passed on as the move status of the same value");

/* Unsigned, so that negative codes are out of range too. */
constexpr bool move_status_usable(gint32 code)
{
  return static_cast<guint32>(code) <= static_cast<guint32>(PTZ_GROUP_STATUS_UNKNOWN);
}

} // namespace detail

#endif
