// SPDX-License-Identifier: MIT
#include "precondition.h"
#include "writer.h"

// Compares two samples and renders only what differs between them. After the preconditions, each
// item gets a flag that needs the filter, the handle's support flag and a difference in raw
// values. If no flag is set, the call returns TRUE with *changed FALSE and *xml still NULL;
// otherwise render_status_xml writes the flagged items, with values and time from the new sample
// alone.
extern "C" WSPTZMD_API gboolean wsptzmd_render_changes_xml(const wsptzmd_handle *h,
                                                           const wsptzmd_sample *prev_sample,
                                                           const wsptzmd_sample *new_sample,
                                                           gboolean *changed, char **xml) noexcept
{
  WSPTZMD_RETURN_VAL_IF_FAIL(prev_sample && new_sample && changed && xml && (*xml == NULL), FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(h, FALSE);
  // A failed precondition returns before *changed is written, so the caller's old value stays in
  // it.
  WSPTZMD_RETURN_VAL_IF_FAIL(!h->pantilt_status_supported ||
                                 (new_sample->pantilt_status != PTZ_MOVE_STATUS_INVALID &&
                                  prev_sample->pantilt_status != PTZ_MOVE_STATUS_INVALID),
                             FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(!h->zoom_status_supported ||
                                 (new_sample->zoom_status != PTZ_MOVE_STATUS_INVALID &&
                                  prev_sample->zoom_status != PTZ_MOVE_STATUS_INVALID),
                             FALSE);

  *changed = FALSE;
  detail::render_include include = {false, false, false, false};

  /* Raw values are compared: an angle that merely wrapped (190 against
   * -170) is a change, and a NaN never equals anything, so it always is. */
  if (new_sample->pantilt_status != PTZ_MOVE_STATUS_INVALID &&
      prev_sample->pantilt_status != PTZ_MOVE_STATUS_INVALID) {
    include.pantilt_status = h->filter.status && h->pantilt_status_supported &&
                             new_sample->pantilt_status != prev_sample->pantilt_status;
    include.pantilt_position =
        h->filter.position && h->pantilt_status_supported &&
        (new_sample->pan != prev_sample->pan || new_sample->tilt != prev_sample->tilt);
  }
  // Past the preconditions, an invalid status can only belong to an unsupported zoom, whose flags
  // stay false anyway.
  if (new_sample->zoom_status != PTZ_MOVE_STATUS_INVALID &&
      prev_sample->zoom_status != PTZ_MOVE_STATUS_INVALID) {
    include.zoom_status = h->filter.status && h->zoom_status_supported &&
                          new_sample->zoom_status != prev_sample->zoom_status;
    // Either zoom value counts, whichever one the zoom space prints: in space 0, a change of
    // zoom_mag alone yields a fragment with the same x.
    include.zoom_position = h->filter.position && h->zoom_status_supported &&
                            (new_sample->zoom_durmo != prev_sample->zoom_durmo ||
                             new_sample->zoom_mag != prev_sample->zoom_mag);
  }

  // The sample times are not compared, so samples differing only in time count as unchanged.
  if (!(include.pantilt_status || include.zoom_status || include.pantilt_position ||
        include.zoom_position))
    return TRUE;
  *changed = TRUE;
  // *changed is already TRUE here, even if a conversion then fails, so the return value must be
  // checked first.
  return detail::render_status_xml(h, new_sample, h->filter, include, xml);
}
