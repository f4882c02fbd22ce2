// SPDX-License-Identifier: MIT
#include "rtcp_intake.h"

#include <cstring>

namespace {

bool is_appsrc(GstElement *element)
{
  GstElementFactory *factory = gst_element_get_factory(element);
  return factory && std::strcmp(GST_OBJECT_NAME(factory), "appsrc") == 0;
}

/*
 * When a stream joins the pipeline, gst-rtsp-server adds the intake of the
 * clients' RTCP beside it: a udpsrc for UDP clients, which states its caps,
 * and an appsrc for TCP clients, which states none, both into one funnel.
 * Once a TCP client's reports have reached the funnel without caps, the
 * caps that a UDP client's reports bring later arrive after their segment,
 * and GStreamer warns of the misordering on every pad downstream. With the
 * same caps on both, the funnel's output carries caps from the start.
 *
 * The streams of this media only send, so the only appsrc of the pipeline
 * itself is that intake (the elements of a launch description are inside
 * the media's own bin, one level down), and the media uses the plain
 * profile, whose reports are application/x-rtcp.
 */
void on_element_added(GstBin *, GstElement *element, gpointer)
{
  if (!is_appsrc(element))
    return;
  g_autoptr(GstCaps) stated = nullptr;
  g_object_get(element, "caps", &stated, nullptr);
  if (stated)
    return;
  g_autoptr(GstCaps) caps = gst_caps_new_empty_simple("application/x-rtcp");
  g_object_set(element, "caps", caps, nullptr);
}

} // namespace

void rtcp_intake_watch(GstRTSPMedia *media)
{
  g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
  g_autoptr(GstObject) pipeline = gst_object_get_parent(GST_OBJECT(element));
  if (pipeline)
    g_signal_connect(pipeline, "element-added", G_CALLBACK(on_element_added), nullptr);
}
