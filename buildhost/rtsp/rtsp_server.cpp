// SPDX-License-Identifier: MIT
#include "rtsp_server.h"

#include "auth.h"
#include "client.h"
#include "client_threads.h"
#include "session_policy.h"

// Builds a server with its limits in place and equips each new client from it. Instance init sets
// the thread pool, the session cap and a fallback authenticator; create_client later reads the
// server's current objects, so an authenticator set after construction reaches the clients made
// from then on.
struct _WsptzmdRtspServer {
  GstRTSPServer parent;
  GstRTSPAuth *open_auth; /* for clients of a server without users */
};

G_DEFINE_TYPE(WsptzmdRtspServer, wsptzmd_rtsp_server, GST_TYPE_RTSP_SERVER)

namespace {

// Does not call the parent's create_client, so whatever a client needs from the server has to be
// set here.
GstRTSPClient *create_client(GstRTSPServer *server)
{
  auto *client = static_cast<GstRTSPClient *>(g_object_new(WSPTZMD_TYPE_RTSP_CLIENT, nullptr));
  g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(server);
  gst_rtsp_client_set_session_pool(client, pool);
  g_autoptr(GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_client_set_mount_points(client, mounts);
  g_autoptr(GstRTSPAuth) auth = gst_rtsp_server_get_auth(server);
  // The extra reference is the one that `auth` drops on return; without it each client would take
  // one away from the server's own open_auth.
  if (!auth)
    auth = GST_RTSP_AUTH(g_object_ref(WSPTZMD_RTSP_SERVER(server)->open_auth));
  gst_rtsp_client_set_auth(client, auth);
  g_autoptr(GstRTSPThreadPool) threads = gst_rtsp_server_get_thread_pool(server);
  gst_rtsp_client_set_thread_pool(client, threads);
  gst_rtsp_client_set_content_length_limit(client, REQUEST_BODY_MAX_BYTES);
  return client;
}

void dispose_server(GObject *object)
{
  // Also sets the field to null, since dispose may run more than once.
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
  // Made for every server, because it is not known yet whether an authenticator will be set.
  self->open_auth = rtsp_auth_new_open();
  gst_rtsp_server_set_backlog(GST_RTSP_SERVER(self), LISTEN_BACKLOG);
  gst_rtsp_server_set_content_length_limit(GST_RTSP_SERVER(self), REQUEST_BODY_MAX_BYTES);
  g_autoptr(GstRTSPThreadPool) threads = rtsp_client_threads_new();
  gst_rtsp_server_set_thread_pool(GST_RTSP_SERVER(self), threads);
  /* The pool's own cap stands behind the check before each SETUP, which
   * two client threads may pass at once (the pool then answers 503). */
  g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(GST_RTSP_SERVER(self));
  gst_rtsp_session_pool_set_max_sessions(pool, SESSIONS_MAX);
}

GstRTSPServer *rtsp_server_new()
{
  return GST_RTSP_SERVER(g_object_new(WSPTZMD_TYPE_RTSP_SERVER, nullptr));
}
