// SPDX-License-Identifier: MIT
/*
 * wsptzmdview: draws the test picture of where the head points into each
 * frame that passes (I420), from a sample of the PTZ group that the
 * metadata track samples too, taken through the library as the frame
 * goes by. Registered inside wsptzmd-camera only.
 */
#ifndef WSPTZMD_CAMERA_VIEW_ELEMENT_H
#define WSPTZMD_CAMERA_VIEW_ELEMENT_H

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_VIEW (wsptzmd_view_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdView, wsptzmd_view, WSPTZMD, VIEW, GstVideoFilter)

G_END_DECLS

/* Registers wsptzmdview in this process. Returns false after reporting. */
bool register_view_element();

#endif
