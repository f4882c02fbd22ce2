// SPDX-License-Identifier: MIT
#include "metadata_media.h"

#include <cstring>

#include "report.h"

using namespace wsptzmd_host;

struct _WsptzmdMetadataMedia {
  GstRTSPMedia parent;
};

G_DEFINE_TYPE(WsptzmdMetadataMedia, wsptzmd_metadata_media, GST_TYPE_RTSP_MEDIA)

namespace {

/* One line for a warning or an error of the pipeline; the text can quote
 * outside input (a space name given on the command line). */
void report_problem(GstMessage *message)
{
  GError *error = nullptr;
  const char *kind = "warning";
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, nullptr);
    kind = "error";
  } else {
    gst_message_parse_warning(message, &error, nullptr);
  }
  report("%s from %s: %s", kind, GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
         escape_input(error->message, 400).c_str());
  g_error_free(error);
}

gboolean handle_message(GstRTSPMedia *media, GstMessage *message)
{
  /* The source's warnings are the faults of the device; gst-rtsp-server's
   * own elements warn about their construction, which is not ours to say. */
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ||
      (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING &&
       std::strcmp(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "src") == 0))
    report_problem(message);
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
      char *lower = g_ascii_strdown(attribute->value, -1);
      GstSDPAttribute replacement;
      gst_sdp_attribute_set(&replacement, "rtpmap", lower);
      gst_sdp_media_replace_attribute(sdp_media, a, &replacement);
      g_free(lower);
    }
  }
  return TRUE;
}

void prepared(GstRTSPMedia *)
{
  report("stream started");
}

void unprepared(GstRTSPMedia *)
{
  report("stream stopped");
}

} // namespace

static void wsptzmd_metadata_media_class_init(WsptzmdMetadataMediaClass *klass)
{
  GstRTSPMediaClass *media_class = GST_RTSP_MEDIA_CLASS(klass);
  media_class->handle_message = handle_message;
  media_class->setup_sdp = setup_sdp;
  media_class->prepared = prepared;
  media_class->unprepared = unprepared;
}

static void wsptzmd_metadata_media_init(WsptzmdMetadataMedia *) {}
