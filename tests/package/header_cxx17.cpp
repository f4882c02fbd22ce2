// wsptzmd.h in a strict C++17 host: every type and function is used, with C
// linkage and the layout checked at compile time. Built with -std=c++17
// -Wall -Wextra -Wpedantic -Werror.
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

// The functions have C linkage: pointers to them are pointers to C
// functions of exactly these types.
extern "C" {
typedef gboolean init_fn(wsptzmd_handle **, guint32, const char *, const char *,
                         const wsptzmd_filter *);
typedef gboolean get_support_fn(const wsptzmd_handle *, gboolean *, gboolean *);
typedef gint32 get_sampling_interval_fn(const wsptzmd_handle *);
typedef void free_fn(wsptzmd_handle *);
typedef gboolean sample_state_fn(const wsptzmd_handle *, wsptzmd_sample *);
typedef gboolean render_xml_fn(const wsptzmd_handle *, const wsptzmd_sample *, char **);
typedef gboolean render_changes_xml_fn(const wsptzmd_handle *, const wsptzmd_sample *,
                                       const wsptzmd_sample *, gboolean *, char **);
}
init_fn *const check_init = wsptzmd_init;
get_support_fn *const check_get_support = wsptzmd_get_support;
get_sampling_interval_fn *const check_get_sampling_interval = wsptzmd_get_sampling_interval;
free_fn *const check_free = wsptzmd_free;
sample_state_fn *const check_sample_state = wsptzmd_sample_state;
render_xml_fn *const check_render_xml = wsptzmd_render_xml;
render_changes_xml_fn *const check_render_changes_xml = wsptzmd_render_changes_xml;

// A host's ordinary use of the records, GTimeVal included.
glong header_check_cxx17(const wsptzmd_sample &in);
glong header_check_cxx17(const wsptzmd_sample &in)
{
  const wsptzmd_filter filter = {TRUE, FALSE};
  wsptzmd_sample copy = in;
  copy.time.tv_sec += filter.status;
  return copy.time.tv_sec + copy.time.tv_usec + (copy.zoom_status == PTZ_MOVE_STATUS_IDLE);
}
