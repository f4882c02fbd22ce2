// SPDX-License-Identifier: MIT
#include "client.h"

#include "rtsp_listener.h"
#include "session_policy.h"

struct _WsptzmdRtspClient {
  GstRTSPClient parent;
};

G_DEFINE_TYPE(WsptzmdRtspClient, wsptzmd_rtsp_client, GST_TYPE_RTSP_CLIENT)

namespace {

/*
 * gst-rtsp-server ties every session that a request names to the
 * connection it came on, before the request is checked, and ends those
 * sessions when that connection closes. A client lets go of every session
 * it did not make, so that only its own end with it.
 */
GstRTSPFilterResult keep_own_session(GstRTSPClient *client, GstRTSPSession *session, gpointer)
{
  return rtsp_session_made_by(session, client) ? GST_RTSP_FILTER_KEEP : GST_RTSP_FILTER_REMOVE;
}

void new_session(GstRTSPClient *client, GstRTSPSession *session)
{
  session_policy_mark(session, client, gst_rtsp_context_get_current());
}

void send_message(GstRTSPClient *client, GstRTSPContext *ctx, GstRTSPMessage *message)
{
  auto send = GST_RTSP_CLIENT_CLASS(wsptzmd_rtsp_client_parent_class)->send_message;
  if (send)
    send(client, ctx, message);
  /* Every request ends in a reply: whatever session it named is let go
   * of by now, unless this connection made it. */
  gst_rtsp_client_session_filter(client, keep_own_session, nullptr);
}

/* The server reads each client through a loopback relay: the SDP's origin
 * names the address the client reached instead. */
GstSDPMessage *create_sdp(GstRTSPClient *client, GstRTSPMedia *media)
{
  GstSDPMessage *sdp =
      GST_RTSP_CLIENT_CLASS(wsptzmd_rtsp_client_parent_class)->create_sdp(client, media);
  const auto *address =
      static_cast<const char *>(g_object_get_data(G_OBJECT(client), CLIENT_LOCAL_ADDRESS));
  const GstSDPOrigin *origin = sdp ? gst_sdp_message_get_origin(sdp) : nullptr;
  if (address && origin) {
    /* Copies: setting the origin frees the strings it had. */
    g_autofree char *user = g_strdup(origin->username), *id = g_strdup(origin->sess_id),
                    *version = g_strdup(origin->sess_version), *net = g_strdup(origin->nettype),
                    *type = g_strdup(origin->addrtype);
    gst_sdp_message_set_origin(sdp, user, id, version, net, type, address);
  }
  return sdp;
}

} // namespace

static void wsptzmd_rtsp_client_class_init(WsptzmdRtspClientClass *klass)
{
  GstRTSPClientClass *client = GST_RTSP_CLIENT_CLASS(klass);
  client->new_session = new_session;
  client->send_message = send_message;
  client->create_sdp = create_sdp;
}

static void wsptzmd_rtsp_client_init(WsptzmdRtspClient *) {}
