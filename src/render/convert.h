/* SPDX-License-Identifier: MIT */
/* Positions of a sample in the ONVIF coordinate spaces. */
#ifndef WSPTZMD_CONVERT_H
#define WSPTZMD_CONVERT_H

#include "handle/handle.h"
#include "ptz_group.h"

namespace detail {

/* Named so, since the precondition's text quotes it. */
constexpr gint32 ZOOM_DURMO_MAX_INT = PTZ_GROUP_ZOOM_DURMO_MAX;

/* Float to int32, truncating toward zero and saturating at the limits
 * (NaN gives 0). */
gint32 saturating_float_to_int32(float f) noexcept;

/* Brings an angle into -180..180 (both included); see the definition for
 * what happens beyond 2^31. */
float normalize_degrees(float a) noexcept;

bool pantilt_convert_to_position_generic_space(const wsptzmd_sample *sample, float *x,
                                               float *y) noexcept;
bool pantilt_convert_to_spherical_position_space_degrees(const wsptzmd_sample *sample, float *x,
                                                         float *y) noexcept;
bool pantilt_convert_to_digital_position_space(const wsptzmd_sample *sample, float *x,
                                               float *y) noexcept;
bool zoom_convert_to_position_generic_space(const wsptzmd_sample *sample, float *x) noexcept;
bool zoom_convert_to_position_space_millimeter(const wsptzmd_sample *sample, float *x) noexcept;
bool zoom_convert_to_normalized_digital_position(const wsptzmd_sample *sample, float *x) noexcept;

/* Converts into the space of index `space` (as a handle holds it); false,
 * with no coordinate, for a failed conversion or an unknown index. */
bool pantilt_convert(gint32 space, const wsptzmd_sample *sample, float *x, float *y) noexcept;
bool zoom_convert(gint32 space, const wsptzmd_sample *sample, float *x) noexcept;

} // namespace detail

#endif
