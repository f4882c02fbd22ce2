// SPDX-License-Identifier: MIT
#include "metadata_media.h"

#include <cstring>

#include <gst/base/gstbasesink.h>

#include "join_gate.h"
#include "unset_streams.h"

struct _WsptzmdMetadataMedia {
  GstRTSPMedia parent;
  join_gate *gate;   /* on the metadata payloader, from prepare on */
  gboolean dropping; /* the data of streams nobody set up, from prepared on */
};

G_DEFINE_TYPE(WsptzmdMetadataMedia, wsptzmd_metadata_media, GST_TYPE_RTSP_MEDIA)

namespace {

enum { SIGNAL_PROBLEM, N_SIGNALS };
guint signals[N_SIGNALS];

/* A warning or an error of the pipeline, to the media's "problem"
 * handlers. */
void emit_problem(GstRTSPMedia *media, GstMessage *message)
{
  g_autoptr(GError) error = nullptr;
  const char *kind = "warning";
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, nullptr);
    kind = "error";
  } else {
    gst_message_parse_warning(message, &error, nullptr);
  }
  g_signal_emit(media, signals[SIGNAL_PROBLEM], 0, kind, GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                error->message);
}

gboolean handle_message(GstRTSPMedia *media, GstMessage *message)
{
  /* The source's warnings are the faults of the device; gst-rtsp-server's
   * own elements warn about their construction, which is not ours to say. */
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ||
      (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING &&
       std::strcmp(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "src") == 0))
    emit_problem(media, message);
  return GST_RTSP_MEDIA_CLASS(wsptzmd_metadata_media_parent_class)->handle_message(media, message);
}

/*
 * GStreamer writes RTP encoding names in upper case, from the caps; the
 * ONVIF streaming standard writes this one in lower case. Both are the
 * same name (media subtypes are case-insensitive), but a client that
 * compares the text as that standard prints it finds it only so.
 */
gboolean setup_sdp(GstRTSPMedia *media, GstSDPMessage *sdp, GstSDPInfo *info)
{
  if (!GST_RTSP_MEDIA_CLASS(wsptzmd_metadata_media_parent_class)->setup_sdp(media, sdp, info))
    return FALSE;
  for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
    GstSDPMedia *sdp_media = const_cast<GstSDPMedia *>(gst_sdp_message_get_media(sdp, m));
    for (guint a = 0; a < gst_sdp_media_attributes_len(sdp_media); ++a) {
      const GstSDPAttribute *attribute = gst_sdp_media_get_attribute(sdp_media, a);
      if (std::strcmp(attribute->key, "rtpmap") != 0 || !attribute->value ||
          !std::strstr(attribute->value, " VND.ONVIF.METADATA/"))
        continue;
      g_autofree char *lower = g_ascii_strdown(attribute->value, -1);
      GstSDPAttribute replacement;
      gst_sdp_attribute_set(&replacement, "rtpmap", lower);
      gst_sdp_media_replace_attribute(sdp_media, a, &replacement);
    }
  }
  return TRUE;
}

/*
 * gst-rtsp-server's sinks are live sinks that sync to the clock. A sink
 * added to a running pipeline sits behind a queue, whose buffering lets
 * the base sink's default processing deadline (20 ms) count: the pipeline
 * then delays every packet to every client by it, and keeps doing so after
 * that client has left. Sending a packet takes no time worth a deadline.
 */
void on_element_added(GstBin *, GstBin *, GstElement *element, gpointer)
{
  if (GST_IS_BASE_SINK(element))
    g_object_set(element, "processing-deadline", static_cast<guint64>(0), nullptr);
}

/* The payloader of the metadata stream (transfer full), or null: beside a
 * video branch it is not the first. */
GstElement *metadata_payloader(GstRTSPMedia *media)
{
  g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
  g_autoptr(GstIterator) found =
      gst_bin_iterate_all_by_element_factory_name(GST_BIN(element), "wsptzmdpay");
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(found, &item) != GST_ITERATOR_OK)
    return nullptr;
  auto *payloader = GST_ELEMENT(g_value_dup_object(&item));
  g_value_unset(&item);
  return payloader;
}

gboolean prepare(GstRTSPMedia *media, GstRTSPThread *thread)
{
  auto *self = WSPTZMD_METADATA_MEDIA(media);
  if (!self->gate) {
    g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
    g_autoptr(GstObject) pipeline = gst_object_get_parent(GST_OBJECT(element));
    if (pipeline && GST_IS_BIN(pipeline))
      g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(on_element_added), nullptr);
    g_autoptr(GstElement) payloader = metadata_payloader(media);
    if (payloader)
      self->gate = join_gate_new(payloader);
  }
  return GST_RTSP_MEDIA_CLASS(wsptzmd_metadata_media_parent_class)->prepare(media, thread);
}

void prepared(GstRTSPMedia *media)
{
  auto *self = WSPTZMD_METADATA_MEDIA(media);
  if (!self->dropping) {
    unset_streams_drop_data(media);
    self->dropping = TRUE;
  }
}

void finalize(GObject *object)
{
  auto *self = WSPTZMD_METADATA_MEDIA(object);
  g_clear_pointer(&self->gate, join_gate_unref);
  G_OBJECT_CLASS(wsptzmd_metadata_media_parent_class)->finalize(object);
}

} // namespace

static void wsptzmd_metadata_media_class_init(WsptzmdMetadataMediaClass *klass)
{
  GstRTSPMediaClass *media_class = GST_RTSP_MEDIA_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  media_class->prepare = prepare;
  media_class->handle_message = handle_message;
  media_class->setup_sdp = setup_sdp;
  media_class->prepared = prepared;
  /* kind ("warning" or "error"), the element that posted it, its text
   * (which can quote outside input, such as a space name). */
  signals[SIGNAL_PROBLEM] =
      g_signal_new("problem", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
}

static void wsptzmd_metadata_media_init(WsptzmdMetadataMedia *) {}

void wsptzmd_metadata_media_begin_play(GstRTSPMedia *media, GstRTSPClient *client)
{
  if (WSPTZMD_IS_METADATA_MEDIA(media) && WSPTZMD_METADATA_MEDIA(media)->gate)
    join_gate_begin_play(WSPTZMD_METADATA_MEDIA(media)->gate, client);
}
