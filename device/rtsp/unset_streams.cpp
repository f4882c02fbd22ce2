// SPDX-License-Identifier: MIT
#include "unset_streams.h"

namespace {

GstPadProbeReturn drop_unless_set_up(GstPad *, GstPadProbeInfo *, gpointer data)
{
  return gst_rtsp_stream_is_complete(GST_RTSP_STREAM(data)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

/* The media's RTP bin (transfer full), or null. */
GstElement *rtp_bin_of(GstRTSPMedia *media)
{
  g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
  g_autoptr(GstObject) pipeline = gst_object_get_parent(GST_OBJECT(element));
  if (!pipeline || !GST_IS_BIN(pipeline))
    return nullptr;
  g_autoptr(GstIterator) found =
      gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), "rtpbin");
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(found, &item) != GST_ITERATOR_OK)
    return nullptr;
  auto *bin = GST_ELEMENT(g_value_dup_object(&item));
  g_value_unset(&item);
  return bin;
}

} // namespace

void unset_streams_drop_data(GstRTSPMedia *media)
{
  /* Where the server holds each stream's first packet while the media
   * prerolls, and lets it go at the first PLAY: the packet of a stream
   * nobody set up is dropped there too. */
  g_autoptr(GstElement) rtp_bin = rtp_bin_of(media);
  if (!rtp_bin)
    return;
  for (guint i = 0; i < gst_rtsp_media_n_streams(media); ++i) {
    GstRTSPStream *stream = gst_rtsp_media_get_stream(media, i);
    g_autofree char *name = g_strdup_printf("send_rtp_src_%u", gst_rtsp_stream_get_index(stream));
    g_autoptr(GstPad) pad = gst_element_get_static_pad(rtp_bin, name);
    if (pad)
      gst_pad_add_probe(
          pad,
          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          drop_unless_set_up, g_object_ref(stream), g_object_unref);
  }
}
