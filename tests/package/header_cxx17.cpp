// SPDX-License-Identifier: MIT
// wsptzmd.h in a strict C++17 host: every type and function is used, and
// the layout and the function types are checked at compile time. Built with
// -std=c++17 -Wall -Wextra -Wpedantic -Werror.
#include <cstddef>
#include <type_traits>

#include <wsptzmd.h>

static_assert(sizeof(wsptzmd_filter) == 8);
static_assert(offsetof(wsptzmd_filter, status) == 0 && offsetof(wsptzmd_filter, position) == 4);
static_assert(sizeof(wsptzmd_move_status) == 4);
static_assert(PTZ_MOVE_STATUS_INVALID == -1 && PTZ_MOVE_STATUS_IDLE == 0 &&
              PTZ_MOVE_STATUS_MOVING == 1 && PTZ_MOVE_STATUS_UNKNOWN == 2);
static_assert(std::is_standard_layout_v<wsptzmd_sample>);
static_assert(offsetof(wsptzmd_sample, pantilt_status) == 0 &&
              offsetof(wsptzmd_sample, zoom_status) == 4 && offsetof(wsptzmd_sample, pan) == 8 &&
              offsetof(wsptzmd_sample, tilt) == 12 && offsetof(wsptzmd_sample, zoom_durmo) == 16 &&
              offsetof(wsptzmd_sample, zoom_mag) == 20 && offsetof(wsptzmd_sample, time) >= 24);

// The functions, with the exact types a host's pointers have.
using init_fn = gboolean(wsptzmd_handle **, guint32, const char *, const char *,
                         const wsptzmd_filter *);
using get_support_fn = gboolean(const wsptzmd_handle *, gboolean *, gboolean *);
using get_sampling_interval_fn = gint32(const wsptzmd_handle *);
using free_fn = void(wsptzmd_handle *);
using sample_state_fn = gboolean(const wsptzmd_handle *, wsptzmd_sample *);
using render_xml_fn = gboolean(const wsptzmd_handle *, const wsptzmd_sample *, char **);
using render_changes_xml_fn = gboolean(const wsptzmd_handle *, const wsptzmd_sample *,
                                       const wsptzmd_sample *, gboolean *, char **);
static_assert(std::is_convertible_v<decltype(&wsptzmd_init), init_fn *>);
static_assert(std::is_convertible_v<decltype(&wsptzmd_get_support), get_support_fn *>);
static_assert(
    std::is_convertible_v<decltype(&wsptzmd_get_sampling_interval), get_sampling_interval_fn *>);
static_assert(std::is_convertible_v<decltype(&wsptzmd_free), free_fn *>);
static_assert(std::is_convertible_v<decltype(&wsptzmd_sample_state), sample_state_fn *>);
static_assert(std::is_convertible_v<decltype(&wsptzmd_render_xml), render_xml_fn *>);
static_assert(
    std::is_convertible_v<decltype(&wsptzmd_render_changes_xml), render_changes_xml_fn *>);

// A host's ordinary use of the records, GTimeVal included.
glong header_check_cxx17(const wsptzmd_sample &in);
glong header_check_cxx17(const wsptzmd_sample &in)
{
  const wsptzmd_filter filter = {TRUE, FALSE};
  wsptzmd_sample copy = in;
  copy.time.tv_sec += filter.status;
  return copy.time.tv_sec + copy.time.tv_usec + (copy.zoom_status == PTZ_MOVE_STATUS_IDLE);
}
