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

/*
 * gst-rtsp-server gives each stream transport a keep-alive that touches its
 * session through a bare pointer, and rtpbin calls it on every receiver
 * report for as long as the client's RTP source lives: after a TEARDOWN, or
 * after the session has left with its connection, that pointer names freed
 * memory. The keep-alive follows a weak reference instead.
 */
void keep_session_alive(gpointer data)
{
  g_autoptr(GstRTSPSession) session =
      static_cast<GstRTSPSession *>(g_weak_ref_get(static_cast<GWeakRef *>(data)));
  if (session)
    gst_rtsp_session_touch(session);
}

void free_session_ref(gpointer data)
{
  auto *ref = static_cast<GWeakRef *>(data);
  g_weak_ref_clear(ref);
  g_free(ref);
}

/* Runs once the stream's transport is set up and before the transport is
 * active, so that no report can call the keep-alive while it is replaced. */
void setup_request(GstRTSPClient *client, GstRTSPContext *ctx)
{
  auto parent = GST_RTSP_CLIENT_CLASS(wsptzmd_rtsp_client_parent_class)->setup_request;
  if (parent)
    parent(client, ctx);
  if (!ctx->trans || !ctx->session)
    return;
  auto *ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, ctx->session);
  gst_rtsp_stream_transport_set_keepalive(ctx->trans, keep_session_alive, ref, free_session_ref);
}

GstRTSPFilterResult count_media(GstRTSPSession *, GstRTSPSessionMedia *, gpointer data)
{
  ++*static_cast<guint *>(data);
  return GST_RTSP_FILTER_KEEP;
}

GstRTSPFilterResult remove_emptied(GstRTSPSessionPool *, GstRTSPSession *session, gpointer client)
{
  if (!rtsp_session_made_by(session, GST_RTSP_CLIENT(client)))
    return GST_RTSP_FILTER_KEEP;
  guint medias = 0;
  gst_rtsp_session_filter(session, count_media, &medias);
  return medias == 0 ? GST_RTSP_FILTER_REMOVE : GST_RTSP_FILTER_KEEP;
}

/*
 * When a connection closes, gst-rtsp-server stops the medias of the
 * sessions it made (the factory stops on disconnect) but leaves each
 * session in the pool until it times out: empty, of use to nobody, and
 * counted against the server's cap, so that a client that sets up and
 * closes a few times a second would hold every place for a minute. They
 * go with their connection.
 */
void closed(GstRTSPClient *client)
{
  g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_client_get_session_pool(client);
  if (pool)
    gst_rtsp_session_pool_filter(pool, remove_emptied, client);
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
  client->setup_request = setup_request;
  client->closed = closed;
}

static void wsptzmd_rtsp_client_init(WsptzmdRtspClient *) {}
