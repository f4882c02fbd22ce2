/* SPDX-License-Identifier: MIT */
/* wsptzmd.h in a strict C99 host: every type and function is used, and the
 * layout the host relies on is checked at compile time. Built with
 * -std=c99 -Wall -Wextra -Wpedantic -Werror. */
#include <stddef.h>

#include <wsptzmd.h>

/* C99 has no static assertion: an array of negative size fails the build. */
#define LAYOUT_CHECK(name, cond) typedef char layout_check_##name[(cond) ? 1 : -1]

LAYOUT_CHECK(filter_size, sizeof(wsptzmd_filter) == 8);
LAYOUT_CHECK(filter_order,
             offsetof(wsptzmd_filter, status) == 0 && offsetof(wsptzmd_filter, position) == 4);
LAYOUT_CHECK(move_status_size, sizeof(wsptzmd_move_status) == 4);
LAYOUT_CHECK(move_status_values, PTZ_MOVE_STATUS_INVALID == -1 && PTZ_MOVE_STATUS_IDLE == 0 &&
                                     PTZ_MOVE_STATUS_MOVING == 1 && PTZ_MOVE_STATUS_UNKNOWN == 2);
LAYOUT_CHECK(sample_order,
             offsetof(wsptzmd_sample, pantilt_status) == 0 &&
                 offsetof(wsptzmd_sample, zoom_status) == 4 && offsetof(wsptzmd_sample, pan) == 8 &&
                 offsetof(wsptzmd_sample, tilt) == 12 &&
                 offsetof(wsptzmd_sample, zoom_durmo) == 16 &&
                 offsetof(wsptzmd_sample, zoom_mag) == 20 && offsetof(wsptzmd_sample, time) >= 24);

/* The functions, with the exact types a host's pointers have. */
gboolean (*const check_init)(wsptzmd_handle **, guint32, const char *, const char *,
                             const wsptzmd_filter *) = wsptzmd_init;
gboolean (*const check_get_support)(const wsptzmd_handle *, gboolean *,
                                    gboolean *) = wsptzmd_get_support;
gint32 (*const check_get_sampling_interval)(const wsptzmd_handle *) = wsptzmd_get_sampling_interval;
void (*const check_free)(wsptzmd_handle *) = wsptzmd_free;
gboolean (*const check_sample_state)(const wsptzmd_handle *,
                                     wsptzmd_sample *) = wsptzmd_sample_state;
gboolean (*const check_render_xml)(const wsptzmd_handle *, const wsptzmd_sample *,
                                   char **) = wsptzmd_render_xml;
gboolean (*const check_render_changes_xml)(const wsptzmd_handle *, const wsptzmd_sample *,
                                           const wsptzmd_sample *, gboolean *,
                                           char **) = wsptzmd_render_changes_xml;

/* A host's ordinary use of the records, GTimeVal included. */
glong header_check_c99(const wsptzmd_sample *in);
glong header_check_c99(const wsptzmd_sample *in)
{
  wsptzmd_filter filter = {TRUE, FALSE};
  wsptzmd_sample copy = *in;
  wsptzmd_move_status status = copy.pantilt_status;
  copy.time.tv_sec += filter.status;
  return copy.time.tv_sec + copy.time.tv_usec + (status == PTZ_MOVE_STATUS_MOVING);
}
