// SPDX-License-Identifier: MIT
#include <cctype>
#include <cstring>

#include "handle.h"
#include "precondition.h"
#include "ptz_group.h"
#include "status_group.h"

using detail::SPACE_COUNT;

namespace {

/*
 * Finds which of `names` the URI names after `prefix`. Leading white space
 * is skipped and anything after white space that follows the name is
 * ignored. Returns the index, or -1.
 */
int recognise_space(const char *uri, std::string_view prefix,
                    const std::string_view (&names)[SPACE_COUNT])
{
  /* The URI is outside input: isspace of a negative char is undefined. */
  while (std::isspace(static_cast<unsigned char>(*uri)))
    ++uri;
  // The comparison stops at the first difference, including the URI's terminator, so a URI shorter
  // than the prefix is not read past its end.
  if (std::strncmp(uri, prefix.data(), prefix.size()) != 0)
    return -1;
  const char *rest = uri + prefix.size();

  for (int i = 0; i < SPACE_COUNT; ++i) {
    if (std::strncmp(rest, names[i].data(), names[i].size()) != 0)
      continue;
    const unsigned char after = static_cast<unsigned char>(rest[names[i].size()]);
    // The text must end or break right after the name, so a longer word that merely starts with a
    // known name is refused.
    return after == '\0' || std::isspace(after) ? i : -1;
  }
  return -1;
}

// Whole milliseconds, rounded down: a rate of 30 gives 33. Above 1000 the division would give 0,
// which callers read as no usable rate, so such rates are held at 1. The first test also keeps a
// zero rate out of the division.
gint32 sampling_interval_from_rate(gint32 update_rate)
{
  if (update_rate <= 0)
    return 0;
  if (update_rate >= 1000)
    return 1;
  return 1000 / update_rate;
}

} // namespace

// Works in the order arguments, URIs, status-cache read, allocation, and writes *h only at the
// very end, so every FALSE return leaves the caller's pointer NULL.
extern "C" WSPTZMD_API gboolean wsptzmd_init(wsptzmd_handle **h, guint32 group,
                                             const char *pantilt_space, const char *zoom_space,
                                             const wsptzmd_filter *filter) noexcept
{
  WSPTZMD_RETURN_VAL_IF_FAIL(h && *h == NULL, FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(pantilt_space, FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(zoom_space, FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(filter, FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(group >= 1, FALSE);

  // Only the index is kept, so the caller's URI strings need not outlive this call.
  const int pantilt_index =
      recognise_space(pantilt_space, detail::PANTILT_SPACES_URI, detail::PANTILT_SPACE_NAMES);
  if (pantilt_index < 0)
    return FALSE;
  const int zoom_index =
      recognise_space(zoom_space, detail::ZOOM_SPACES_URI, detail::ZOOM_SPACE_NAMES);
  if (zoom_index < 0)
    return FALSE;

  gint32 update_rate = 0, pan_status = 0, tilt_status = 0, zoom_status = 0, zoom_durmo = 0;
  status_cache_param p_update_rate = {PTZ_GROUP_UPDATE_RATE, PTZ_GROUP_VALUE_SIZE, &update_rate, 0};
  status_cache_param p_pan_status = {PTZ_GROUP_PAN_STATUS, PTZ_GROUP_VALUE_SIZE, &pan_status, 0};
  status_cache_param p_tilt_status = {PTZ_GROUP_TILT_STATUS, PTZ_GROUP_VALUE_SIZE, &tilt_status, 0};
  status_cache_param p_zoom_status = {PTZ_GROUP_ZOOM_STATUS, PTZ_GROUP_VALUE_SIZE, &zoom_status, 0};
  status_cache_param p_zoom_durmo = {PTZ_GROUP_ZOOM_DURMO, PTZ_GROUP_VALUE_SIZE, &zoom_durmo, 0};
  // The list ends with a null pointer that the count leaves out: six elements, five parameters.
  status_cache_param *params[] = {&p_update_rate, &p_pan_status, &p_tilt_status,
                                  &p_zoom_status, &p_zoom_durmo, nullptr};
  /* Nothing is allocated before the read can fail, so a failure has
   * nothing to release. */
  if (!detail::read_status_group(group, params, G_N_ELEMENTS(params) - 1,
                                 detail::status_read::setup))
    return FALSE;

  // g_malloc ends the process rather than return NULL, hence no check. The memory is not cleared,
  // so any field added to the handle must be set here as well.
  auto *handle = static_cast<wsptzmd_handle *>(g_malloc(sizeof(wsptzmd_handle)));
  handle->group = group;
  handle->filter = *filter;
  handle->pantilt_space = pantilt_index;
  handle->zoom_space = zoom_index;
  // Pan and tilt share one status in a sample, so a single unusable axis switches off support for
  // both.
  handle->pantilt_status_supported =
      detail::move_status_usable(pan_status) && detail::move_status_usable(tilt_status);
  /* The test is signed, so a negative position still counts as usable. */
  handle->zoom_status_supported =
      detail::move_status_usable(zoom_status) && zoom_durmo < PTZ_GROUP_ZOOM_DURMO_NONE;
  handle->sampling_interval = sampling_interval_from_rate(update_rate);

  *h = handle;
  return TRUE;
}

extern "C" WSPTZMD_API gboolean wsptzmd_get_support(const wsptzmd_handle *h,
                                                    gboolean *pantilt_status_supported,
                                                    gboolean *zoom_status_supported) noexcept
{
  // All three pointers are checked before either output is written, so a failed call cannot leave
  // just one of them set.
  WSPTZMD_RETURN_VAL_IF_FAIL(h && pantilt_status_supported && zoom_status_supported, FALSE);
  *pantilt_status_supported = h->pantilt_status_supported;
  *zoom_status_supported = h->zoom_status_supported;
  return TRUE;
}

extern "C" WSPTZMD_API gint32 wsptzmd_get_sampling_interval(const wsptzmd_handle *h) noexcept
{
  // A NULL handle is answered quietly, without a critical message, and looks the same as a device
  // with no positive update rate.
  return h ? h->sampling_interval : 0;
}

extern "C" WSPTZMD_API void wsptzmd_free(wsptzmd_handle *h) noexcept
{
  // One block is all there is to release, since the filter is stored by value and the spaces as
  // indices. The caller's pointer keeps its old value and must be set to NULL before it goes to
  // wsptzmd_init again.
  g_free(h);
}
