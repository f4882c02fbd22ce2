/*
 * Subclasses GstRTSPMedia to report when a stream starts or stops and what its pipeline complains
 * about. Class set-up installs three handlers in the virtual table, through which gst-rtsp-server
 * calls them. The instance adds no state of its own.
 */
#include "metadata_media.h"

#include "report.h"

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
  // Both parse calls hand over a newly allocated error, so it is freed once here whichever branch
  // ran.
  g_error_free(error);
}

gboolean handle_message(GstRTSPMedia *media, GstMessage *message)
{
  switch (GST_MESSAGE_TYPE(message)) {
  case GST_MESSAGE_WARNING:
  case GST_MESSAGE_ERROR:
    report_problem(message);
    break;
  default:
    break;
  }
  // Every message goes on to the parent class, reported or not: its handler drives the media's own
  // state, so a swallowed message could leave preparation waiting or a failure unnoticed.
  return GST_RTSP_MEDIA_CLASS(wsptzmd_metadata_media_parent_class)->handle_message(media, message);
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
  media_class->prepared = prepared;
  media_class->unprepared = unprepared;
}

static void wsptzmd_metadata_media_init(WsptzmdMetadataMedia *) {}
