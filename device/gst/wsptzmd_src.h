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

#include "wsptzmd_filter_flags.h"

G_BEGIN_DECLS

#define WSPTZMD_TYPE_SRC (wsptzmd_src_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdSrc, wsptzmd_src, WSPTZMD, SRC, GstPushSrc)

GST_ELEMENT_REGISTER_DECLARE(wsptzmdsrc);

G_END_DECLS

#endif
