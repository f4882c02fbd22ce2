// SPDX-License-Identifier: MIT
#include "view_source.h"

#include "spaces.h"

using namespace wsptzmd_host;

view_state read_view_state(guint32 group, wsptzmd_handle **handle)
{
  view_state state;
  if (!*handle) {
    const wsptzmd_filter filter = {TRUE, TRUE};
    /* Fails while the group is missing from the status cache; the next
     * read tries again. */
    if (!wsptzmd_init(handle, group, DEFAULT_PANTILT_SPACE, DEFAULT_ZOOM_SPACE, &filter))
      return state;
  }
  wsptzmd_sample sample;
  if (!wsptzmd_sample_state(*handle, &sample))
    return state;
  state.known = true;
  state.pan_deg = static_cast<double>(sample.pan);
  state.tilt_deg = static_cast<double>(sample.tilt);
  state.zoom = sample.zoom_durmo;
  state.magnification = static_cast<double>(sample.zoom_mag);
  state.pantilt = sample.pantilt_status;
  state.zoom_status = sample.zoom_status;
  return state;
}
