/* SPDX-License-Identifier: MIT */
/*
 * The flags type of wsptzmdsrc's "filter" property (its nicks are what
 * launch lines and gst-inspect-1.0 show), and its one mapping to the
 * library's filter and back.
 */
#ifndef WSPTZMD_GST_WSPTZMD_FILTER_FLAGS_H
#define WSPTZMD_GST_WSPTZMD_FILTER_FLAGS_H

#include <glib-object.h>

#include "wsptzmd.h"

G_BEGIN_DECLS

/* What the documents may contain; none of them: only the time. */
typedef enum {
  WSPTZMD_FILTER_STATUS = 1 << 0,
  WSPTZMD_FILTER_POSITION = 1 << 1,
} WsptzmdFilterFlags;

#define WSPTZMD_TYPE_FILTER_FLAGS (wsptzmd_filter_flags_get_type())
GType wsptzmd_filter_flags_get_type(void);

/* The library's filter as the "filter" property's flags, and back. */
guint wsptzmd_filter_to_flags(wsptzmd_filter filter);
wsptzmd_filter wsptzmd_filter_from_flags(guint flags);

G_END_DECLS

#endif
