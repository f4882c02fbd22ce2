/* SPDX-License-Identifier: MIT */
/*
 * wsptzmd: ONVIF PTZ status from the camera's status cache.
 *
 * A host sets the library up once per PTZ group, samples the group
 * periodically and renders each sample as a tt:PTZStatus XML fragment, in
 * full or as the changes since the previous sample. The library keeps no
 * global state, starts no thread and takes no lock: calls that only read a
 * handle (queries, sampling, rendering) may run concurrently on it.
 *
 * Every function that can fail returns a gboolean. Caller errors are
 * reported as a GLib critical message (null log domain) naming the function
 * and the failed check, and the function returns FALSE.
 */
#ifndef WSPTZMD_H
#define WSPTZMD_H

#include <glib.h>

#if defined(WSPTZMD_COMPILATION) && (defined(__GNUC__) || defined(__clang__))
#define WSPTZMD_API __attribute__((visibility("default")))
#else
#define WSPTZMD_API
#endif

#ifdef __cplusplus
#define WSPTZMD_NOEXCEPT noexcept
#else
#define WSPTZMD_NOEXCEPT
#endif

G_BEGIN_DECLS

/* Set-up record of one PTZ group; read only through the queries below. */
typedef struct wsptzmd_handle wsptzmd_handle;

/* What the rendered status may contain; nonzero means true. */
typedef struct {
  gboolean status;   /* move status */
  gboolean position; /* pan-tilt and zoom positions */
} wsptzmd_filter;

/* A caller-made sample may hold any int in a move status, as C allows. In
 * C++ only an enum with a fixed type can hold values beyond its
 * enumerators, so there it is given int, the type C gives it. */
#ifdef __cplusplus
#define WSPTZMD_MOVE_STATUS_TYPE : gint32
#else
#define WSPTZMD_MOVE_STATUS_TYPE
#endif

/* Move status; the status cache codes 0..2 the same way. */
typedef enum WSPTZMD_MOVE_STATUS_TYPE {
  PTZ_MOVE_STATUS_INVALID = -1, /* the device reported an unusable status */
  PTZ_MOVE_STATUS_IDLE = 0,
  PTZ_MOVE_STATUS_MOVING = 1,
  PTZ_MOVE_STATUS_UNKNOWN = 2
} wsptzmd_move_status;

/* GTimeVal is what the sample's time is; keep the host's -Werror build
 * clean of GLib's deprecation of it. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

/* One snapshot of a PTZ group, owned by the caller. */
typedef struct {
  wsptzmd_move_status pantilt_status; /* pan and tilt folded into one */
  wsptzmd_move_status zoom_status;
  float pan;         /* degrees, as the device reports it (not normalised) */
  float tilt;        /* degrees, as the device reports it */
  gint32 zoom_durmo; /* device zoom scale, 0..9999 when valid */
  float zoom_mag;    /* magnification, 1 or more */
  GTimeVal time;     /* moment of the sample */
} wsptzmd_sample;

G_GNUC_END_IGNORE_DEPRECATIONS

/*
 * Sets up a handle for the status-cache group "PTZ_POSITION_IS<group>".
 * h: must point to NULL; receives the handle (transfer full: release with
 * wsptzmd_free). group: 1 or more. pantilt_space, zoom_space: ONVIF
 * position-space URIs (leading white space and text after white space that
 * follows the space name are ignored). filter: copied.
 * Returns TRUE with *h set, or FALSE with *h unchanged: a bad argument
 * (critical message), an unrecognised URI (no message) or a failed
 * status-cache read (debug message).
 */
WSPTZMD_API gboolean wsptzmd_init(wsptzmd_handle **h, guint32 group, const char *pantilt_space,
                                  const char *zoom_space,
                                  const wsptzmd_filter *filter) WSPTZMD_NOEXCEPT;

/*
 * Copies whether pan-tilt and zoom report a usable status. Returns FALSE,
 * with the outputs unchanged, if any argument is NULL.
 */
WSPTZMD_API gboolean wsptzmd_get_support(const wsptzmd_handle *h,
                                         gboolean *pantilt_status_supported,
                                         gboolean *zoom_status_supported) WSPTZMD_NOEXCEPT;

/*
 * Returns the advised time between samples in milliseconds: 0 when the
 * device reports no positive update rate, and 0 for a NULL handle.
 */
WSPTZMD_API gint32 wsptzmd_get_sampling_interval(const wsptzmd_handle *h) WSPTZMD_NOEXCEPT;

/* Releases a handle; NULL is ignored. */
WSPTZMD_API void wsptzmd_free(wsptzmd_handle *h) WSPTZMD_NOEXCEPT;

/*
 * Takes one snapshot of the handle's group into *sample, stamped with the
 * current time. Returns FALSE, with *sample unchanged, on a NULL argument or
 * a failed status-cache read.
 */
WSPTZMD_API gboolean wsptzmd_sample_state(const wsptzmd_handle *h,
                                          wsptzmd_sample *sample) WSPTZMD_NOEXCEPT;

/*
 * Renders the full tt:PTZStatus fragment of a sample under the handle's
 * filter and support flags. xml: must point to NULL; on TRUE receives the
 * text (transfer full: release with g_free); on FALSE it is left as it was.
 */
WSPTZMD_API gboolean wsptzmd_render_xml(const wsptzmd_handle *h, const wsptzmd_sample *sample,
                                        char **xml) WSPTZMD_NOEXCEPT;

/*
 * Compares two samples and renders only what the filter asks for and what
 * changed, with the newer sample's time. On TRUE *changed says whether
 * anything changed, and *xml (which must point to NULL) receives the
 * fragment only if it did (transfer full: release with g_free). On FALSE
 * either an argument was bad (*changed untouched) or the fragment could not
 * be written (*changed is TRUE); *xml is left as it was.
 */
WSPTZMD_API gboolean wsptzmd_render_changes_xml(const wsptzmd_handle *h,
                                                const wsptzmd_sample *prev_sample,
                                                const wsptzmd_sample *new_sample, gboolean *changed,
                                                char **xml) WSPTZMD_NOEXCEPT;

G_END_DECLS

#endif /* WSPTZMD_H */
