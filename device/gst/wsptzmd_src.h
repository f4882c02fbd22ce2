/* SPDX-License-Identifier: MIT */
/*
 * wsptzmdsrc: a live source of ONVIF metadata-stream documents holding the
 * PTZ status of one group, sampled through the shared host loop at the
 * chosen or advised interval. One buffer is one complete document,
 * timestamped with the running time of its sample: a full status is a key
 * unit, a change document a delta unit.
 */
#ifndef WSPTZMD_GST_WSPTZMD_SRC_H
#define WSPTZMD_GST_WSPTZMD_SRC_H

#include <gst/base/gstpushsrc.h>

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

#define WSPTZMD_TYPE_SRC (wsptzmd_src_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdSrc, wsptzmd_src, WSPTZMD, SRC, GstPushSrc)

GST_ELEMENT_REGISTER_DECLARE(wsptzmdsrc);

G_END_DECLS

#endif
