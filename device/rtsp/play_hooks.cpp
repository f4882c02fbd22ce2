// SPDX-License-Identifier: MIT
#include "play_hooks.h"

#include <gst/video/video.h>

#include "join_gate.h"
#include "metadata_media.h"

namespace {

constexpr const char *WATCHED = "wsptzmd-play-hooks";

/* The metadata media that the request of `ctx` plays, or null: a client
 * may play other mounts of the firmware's server too. */
GstRTSPMedia *metadata_media_of(GstRTSPContext *ctx)
{
  if (!ctx->sessmedia)
    return nullptr;
  GstRTSPMedia *media = gst_rtsp_session_media_get_media(ctx->sessmedia);
  return WSPTZMD_IS_METADATA_MEDIA(media) ? media : nullptr;
}

/* Whatever the mix of transports, the full status asked for at PLAY is the
 * joining client's first document: see join_gate.h. */
GstRTSPStatusCode on_pre_play_request(GstRTSPClient *client, GstRTSPContext *ctx, gpointer)
{
  if (GstRTSPMedia *media = metadata_media_of(ctx))
    wsptzmd_metadata_media_begin_play(media, client);
  return GST_RTSP_STS_OK;
}

/*
 * A client that starts playing joins a stream that may be running: the
 * source is asked for a key unit, so that its first document is a full
 * status. By the time this signal is emitted the client's transport is
 * active, so the full status reaches it; the join gate keeps every change
 * document from it until then.
 */
void on_play_request(GstRTSPClient *client, GstRTSPContext *ctx, gpointer)
{
  if (GstRTSPMedia *media = metadata_media_of(ctx)) {
    join_gate_played(client);
    ask_key_units(media);
  }
}

} // namespace

void play_hooks_watch(GstRTSPClient *client)
{
  if (g_object_get_data(G_OBJECT(client), WATCHED))
    return;
  g_object_set_data(G_OBJECT(client), WATCHED, GINT_TO_POINTER(1));
  g_signal_connect(client, "pre-play-request", G_CALLBACK(on_pre_play_request), nullptr);
  g_signal_connect(client, "play-request", G_CALLBACK(on_play_request), nullptr);
}

/* The event goes in at each payloader's output, as it would come from a
 * sink, and travels upstream to the source (and to a video encoder, which
 * makes an I-frame). */
void ask_key_units(GstRTSPMedia *media)
{
  const guint streams = gst_rtsp_media_n_streams(media);
  for (guint i = 0; i < streams; ++i) {
    g_autoptr(GstPad) pad = gst_rtsp_stream_get_srcpad(gst_rtsp_media_get_stream(media, i));
    gst_pad_send_event(pad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
}
