// SPDX-License-Identifier: MIT
#include "client.h"

#include <string>

#include "auth.h"
#include "rtsp_listener.h"

struct _WsptzmdRtspServer {
  GstRTSPServer parent;
  GstRTSPAuth *open_auth; /* for clients of a server without users */
};

struct _WsptzmdRtspClient {
  GstRTSPClient parent;
};

G_DEFINE_TYPE(WsptzmdRtspServer, wsptzmd_rtsp_server, GST_TYPE_RTSP_SERVER)
G_DEFINE_TYPE(WsptzmdRtspClient, wsptzmd_rtsp_client, GST_TYPE_RTSP_CLIENT)

namespace {

/* On a session: the client that set it up (compared, never followed), and
 * the user it was authenticated as (empty: none). */
constexpr const char *SESSION_CLIENT = "wsptzmd-session-client";
constexpr const char *SESSION_USER = "wsptzmd-session-user";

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
  g_object_set_data(G_OBJECT(session), SESSION_CLIENT, client);
  const std::string user = rtsp_auth_user(gst_rtsp_context_get_current());
  if (!user.empty())
    g_object_set_data_full(G_OBJECT(session), SESSION_USER, g_strdup(user.c_str()), g_free);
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
    char *user = g_strdup(origin->username), *id = g_strdup(origin->sess_id),
         *version = g_strdup(origin->sess_version), *net = g_strdup(origin->nettype),
         *type = g_strdup(origin->addrtype);
    gst_sdp_message_set_origin(sdp, user, id, version, net, type, address);
    g_free(user);
    g_free(id);
    g_free(version);
    g_free(net);
    g_free(type);
  }
  return sdp;
}

GstRTSPClient *create_client(GstRTSPServer *server)
{
  auto *client = static_cast<GstRTSPClient *>(g_object_new(WSPTZMD_TYPE_RTSP_CLIENT, nullptr));
  GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
  gst_rtsp_client_set_session_pool(client, pool);
  g_object_unref(pool);
  GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_client_set_mount_points(client, mounts);
  g_object_unref(mounts);
  GstRTSPAuth *auth = gst_rtsp_server_get_auth(server);
  if (!auth)
    auth = GST_RTSP_AUTH(g_object_ref(WSPTZMD_RTSP_SERVER(server)->open_auth));
  gst_rtsp_client_set_auth(client, auth);
  g_object_unref(auth);
  GstRTSPThreadPool *threads = gst_rtsp_server_get_thread_pool(server);
  gst_rtsp_client_set_thread_pool(client, threads);
  g_object_unref(threads);
  gst_rtsp_client_set_content_length_limit(client, REQUEST_BODY_MAX_BYTES);
  return client;
}

void dispose_server(GObject *object)
{
  g_clear_object(&WSPTZMD_RTSP_SERVER(object)->open_auth);
  G_OBJECT_CLASS(wsptzmd_rtsp_server_parent_class)->dispose(object);
}

} // namespace

static void wsptzmd_rtsp_server_class_init(WsptzmdRtspServerClass *klass)
{
  G_OBJECT_CLASS(klass)->dispose = dispose_server;
  GST_RTSP_SERVER_CLASS(klass)->create_client = create_client;
}

static void wsptzmd_rtsp_server_init(WsptzmdRtspServer *self)
{
  self->open_auth = rtsp_auth_new_open();
  gst_rtsp_server_set_backlog(GST_RTSP_SERVER(self), LISTEN_BACKLOG);
  gst_rtsp_server_set_content_length_limit(GST_RTSP_SERVER(self), REQUEST_BODY_MAX_BYTES);
  /* The pool's own cap stands behind the check before each SETUP, which
   * two client threads may pass at once (the pool then answers 503). */
  GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(GST_RTSP_SERVER(self));
  gst_rtsp_session_pool_set_max_sessions(pool, SESSIONS_MAX);
  g_object_unref(pool);
}

static void wsptzmd_rtsp_client_class_init(WsptzmdRtspClientClass *klass)
{
  GstRTSPClientClass *client = GST_RTSP_CLIENT_CLASS(klass);
  client->new_session = new_session;
  client->send_message = send_message;
  client->create_sdp = create_sdp;
}

static void wsptzmd_rtsp_client_init(WsptzmdRtspClient *) {}

bool rtsp_session_made_by(GstRTSPSession *session, GstRTSPClient *client)
{
  return g_object_get_data(G_OBJECT(session), SESSION_CLIENT) == client;
}

const char *rtsp_session_user(GstRTSPSession *session)
{
  return static_cast<const char *>(g_object_get_data(G_OBJECT(session), SESSION_USER));
}

GstRTSPServer *rtsp_server_new()
{
  return GST_RTSP_SERVER(g_object_new(WSPTZMD_TYPE_RTSP_SERVER, nullptr));
}
