// SPDX-License-Identifier: MIT
#include "convert.h"

#include <cmath>
#include <cstdint>

#include "precondition.h"

namespace detail {

gint32 saturating_float_to_int32(float f) noexcept
{
  /* A cast of an out-of-range float is undefined (x86 gives INT32_MIN for
   * both ends), and the angle reduction relies on saturation to come back
   * with infinities unchanged. */
  if (std::isnan(f))
    return 0;
  if (f >= 2147483648.0f)
    return INT32_MAX;
  if (f < -2147483648.0f)
    return INT32_MIN;
  return static_cast<gint32>(f);
}

float normalize_degrees(float a) noexcept
{
  /* Whole turns are taken off in integers, so angles of magnitude 2^31 and
   * more are only reduced by the largest multiple of 360 an int32 holds,
   * and the single correction below need not bring them into range. */
  const auto whole_turns = [](float angle) {
    const gint32 n = saturating_float_to_int32(std::floor(angle));
    return static_cast<float>((n / 360) * 360);
  };

  if (a < -180.0f) {
    float v = a - whole_turns(a);
    if (v < -180.0f)
      v = v + 360.0f;
    return v;
  }
  if (a > 180.0f) {
    float v = a - whole_turns(a);
    if (v > 180.0f)
      v = v - 360.0f;
    return v;
  }
  return a;
}

bool pantilt_convert_to_position_generic_space(const wsptzmd_sample *sample, float *x,
                                               float *y) noexcept
{
  *x = normalize_degrees(sample->pan) / 180.0f;
  *y = normalize_degrees(sample->tilt) / 180.0f;
  return true;
}

bool pantilt_convert_to_spherical_position_space_degrees(const wsptzmd_sample *sample, float *x,
                                                         float *y) noexcept
{
  *x = normalize_degrees(sample->pan);
  *y = normalize_degrees(sample->tilt);
  return true;
}

bool pantilt_convert_to_digital_position_space(const wsptzmd_sample *sample, float *x,
                                               float *y) noexcept
{
  *x = (normalize_degrees(sample->pan) + 180.0f) / 360.0f;
  *y = (normalize_degrees(sample->tilt) + 180.0f) / 360.0f;
  return true;
}

bool zoom_convert_to_position_generic_space(const wsptzmd_sample *sample, float *x) noexcept
{
  WSPTZMD_RETURN_VAL_IF_FAIL(0 <= sample->zoom_durmo && sample->zoom_durmo <= ZOOM_DURMO_MAX_INT,
                             false);
  *x = static_cast<float>(sample->zoom_durmo) / static_cast<float>(ZOOM_DURMO_MAX_INT);
  return true;
}

bool zoom_convert_to_position_space_millimeter(const wsptzmd_sample *, float *) noexcept
{
  /* Millimetres need the lens' focal lengths, which the status cache does
   * not publish. */
  return false;
}

bool zoom_convert_to_normalized_digital_position(const wsptzmd_sample *sample, float *x) noexcept
{
  WSPTZMD_RETURN_VAL_IF_FAIL(sample->zoom_mag >= 1, false);
  *x = sample->zoom_mag;
  return true;
}

bool pantilt_convert(gint32 space, const wsptzmd_sample *sample, float *x, float *y) noexcept
{
  switch (space) {
  case 0:
    return pantilt_convert_to_position_generic_space(sample, x, y);
  case 1:
    return pantilt_convert_to_spherical_position_space_degrees(sample, x, y);
  case 2:
    return pantilt_convert_to_digital_position_space(sample, x, y);
  default:
    return false;
  }
}

bool zoom_convert(gint32 space, const wsptzmd_sample *sample, float *x) noexcept
{
  switch (space) {
  case 0:
    return zoom_convert_to_position_generic_space(sample, x);
  case 1:
    return zoom_convert_to_position_space_millimeter(sample, x);
  case 2:
    return zoom_convert_to_normalized_digital_position(sample, x);
  default:
    return false;
  }
}

} // namespace detail
