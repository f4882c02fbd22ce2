// SPDX-License-Identifier: MIT
#include "handle/handle.h"
#include "handle/status_group.h"
#include "precondition.h"
#include "ptz_group.h"

namespace {

// Takes one sample of a PTZ group: a single status cache read fills local variables, the status
// codes are checked and folded, and the result is stored with the current time. The sample is
// written only after the read succeeded, so a failed one leaves it untouched. A TRUE return can
// still carry PTZ_MOVE_STATUS_INVALID, for a code out of range, and the render calls refuse that
// on a supported axis.
wsptzmd_move_status usable_status(gint32 code)
{
  return detail::move_status_usable(code) ? static_cast<wsptzmd_move_status>(code)
                                          : PTZ_MOVE_STATUS_INVALID;
}

/* Pan-tilt is only as good as the worse of its two axes. */
wsptzmd_move_status fold_pantilt_status(wsptzmd_move_status pan, wsptzmd_move_status tilt)
{
  if (pan == PTZ_MOVE_STATUS_INVALID || tilt == PTZ_MOVE_STATUS_INVALID)
    return PTZ_MOVE_STATUS_INVALID;
  // The order of the tests sets the precedence: a moving pan with an unknown tilt gives UNKNOWN,
  // and a moving pan with an idle tilt gives MOVING.
  if (pan == PTZ_MOVE_STATUS_UNKNOWN || tilt == PTZ_MOVE_STATUS_UNKNOWN)
    return PTZ_MOVE_STATUS_UNKNOWN;
  if (pan == PTZ_MOVE_STATUS_MOVING || tilt == PTZ_MOVE_STATUS_MOVING)
    return PTZ_MOVE_STATUS_MOVING;
  return PTZ_MOVE_STATUS_IDLE;
}

} // namespace

extern "C" WSPTZMD_API gboolean wsptzmd_sample_state(const wsptzmd_handle *h,
                                                     wsptzmd_sample *sample) noexcept
{
  WSPTZMD_RETURN_VAL_IF_FAIL(h, FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(sample, FALSE);

  gint32 pan_status = 0, tilt_status = 0, zoom_status = 0, zoom_durmo = 0;
  float pan_deg = 0.0f, tilt_deg = 0.0f, zoom_mag = 0.0f;
  // The records hold the addresses of the locals above, which must therefore outlive the read.
  status_cache_param p_pan_status = {PTZ_GROUP_PAN_STATUS, PTZ_GROUP_VALUE_SIZE, &pan_status, 0};
  status_cache_param p_tilt_status = {PTZ_GROUP_TILT_STATUS, PTZ_GROUP_VALUE_SIZE, &tilt_status, 0};
  status_cache_param p_zoom_status = {PTZ_GROUP_ZOOM_STATUS, PTZ_GROUP_VALUE_SIZE, &zoom_status, 0};
  status_cache_param p_pan_deg = {PTZ_GROUP_PAN_DEG, PTZ_GROUP_VALUE_SIZE, &pan_deg, 0};
  status_cache_param p_tilt_deg = {PTZ_GROUP_TILT_DEG, PTZ_GROUP_VALUE_SIZE, &tilt_deg, 0};
  status_cache_param p_zoom_mag = {PTZ_GROUP_ZOOM_MAG, PTZ_GROUP_VALUE_SIZE, &zoom_mag, 0};
  status_cache_param p_zoom_durmo = {PTZ_GROUP_ZOOM_DURMO, PTZ_GROUP_VALUE_SIZE, &zoom_durmo, 0};
  status_cache_param *params[] = {&p_pan_status, &p_tilt_status, &p_zoom_status, &p_pan_deg,
                                  &p_tilt_deg,   &p_zoom_mag,    &p_zoom_durmo,  nullptr};
  // The terminating nullptr is not counted: 8 entries give a count of 7, which the number of
  // values written must match exactly.
  if (!detail::read_status_group(h->group, params, G_N_ELEMENTS(params) - 1,
                                 detail::status_read::sampling))
    return FALSE;

  sample->pantilt_status =
      fold_pantilt_status(usable_status(pan_status), usable_status(tilt_status));
  sample->zoom_status = usable_status(zoom_status);

  /* Positions whose status is unusable are blanked, so that two samples of
   * a broken axis compare equal. */
  const bool zoom_usable = sample->zoom_status != PTZ_MOVE_STATUS_INVALID;
  sample->zoom_durmo = zoom_usable ? zoom_durmo : 0;
  sample->zoom_mag = zoom_usable ? zoom_mag : 0.0f;
  // This tests the folded status, so an invalid tilt blanks pan as well.
  const bool pantilt_usable = sample->pantilt_status != PTZ_MOVE_STATUS_INVALID;
  sample->pan = pantilt_usable ? pan_deg : 0.0f;
  sample->tilt = pantilt_usable ? tilt_deg : 0.0f;

  // The time is this process's clock just after the read, not a time supplied by the cache.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_get_current_time(&sample->time);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;
}
