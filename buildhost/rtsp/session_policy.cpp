// SPDX-License-Identifier: MIT
#include "session_policy.h"

#include <string>

#include "request_user.h"

namespace {

/* On a session: the client that set it up (compared, never followed), and
 * the user it was authenticated as (empty: none). */
constexpr const char *SESSION_CLIENT = "wsptzmd-session-client";
constexpr const char *SESSION_USER = "wsptzmd-session-user";

/* Whether the request may act on the session it names: it comes on the
 * connection that made the session, or from the user who did. */
bool may_use_session(GstRTSPContext *ctx)
{
  if (!ctx->session || rtsp_session_made_by(ctx->session, ctx->client))
    return true;
  const char *owner = rtsp_session_user(ctx->session);
  const std::string user = rtsp_request_user(ctx);
  return owner && !user.empty() && user == owner;
}

/* Whether the request may make a session: a SETUP that names none makes
 * one, which lives until it times out or its connection closes, so one
 * connection holds at most SESSIONS_PER_CLIENT, and the server at most
 * SESSIONS_MAX (else connection after connection would make them). */
bool may_make_session(GstRTSPContext *ctx)
{
  gchar *named = nullptr;
  if (ctx->method != GST_RTSP_SETUP ||
      gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_SESSION, &named, 0) == GST_RTSP_OK)
    return true;
  GList *held = gst_rtsp_client_session_filter(ctx->client, nullptr, nullptr);
  const guint count = g_list_length(held);
  g_list_free_full(held, g_object_unref);
  if (count >= SESSIONS_PER_CLIENT)
    return false;
  g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_client_get_session_pool(ctx->client);
  const guint total = pool ? gst_rtsp_session_pool_get_n_sessions(pool) : 0;
  return total < SESSIONS_MAX;
}

/*
 * Whether the request sets a stream of its session up again: gst-rtsp-server
 * 1.22 gives the stream's transport its new channels while the old ones
 * stay the client's, and a packet sent on a channel it no longer knows
 * fails an assertion of the server's and ends the process. RTSP lets a
 * server refuse to change a transport (455 Method Not Valid in This
 * State); the client tears the stream down and sets it up again. Refused
 * before the SETUP is handled: a refusal from within it would keep a
 * reference to the session for ever.
 */
bool sets_up_again(GstRTSPContext *ctx)
{
  if (ctx->method != GST_RTSP_SETUP || !ctx->session || !ctx->uri || !ctx->uri->abspath)
    return false;
  gint matched = 0;
  GstRTSPSessionMedia *held = gst_rtsp_session_get_media(ctx->session, ctx->uri->abspath, &matched);
  GstRTSPMedia *media = held ? gst_rtsp_session_media_get_media(held) : nullptr;
  if (!media)
    return false;
  const char *control = ctx->uri->abspath + matched;
  GstRTSPStream *stream = nullptr;
  if (*control == '\0')
    stream = gst_rtsp_media_n_streams(media) == 1 ? gst_rtsp_media_get_stream(media, 0) : nullptr;
  else
    stream = gst_rtsp_media_find_stream(media, control + (*control == '/' ? 1 : 0));
  return stream &&
         gst_rtsp_session_media_get_transport(held, gst_rtsp_stream_get_index(stream)) != nullptr;
}

} // namespace

void session_policy_mark(GstRTSPSession *session, GstRTSPClient *client, GstRTSPContext *ctx)
{
  g_object_set_data(G_OBJECT(session), SESSION_CLIENT, client);
  const std::string user = rtsp_request_user(ctx);
  if (!user.empty())
    g_object_set_data_full(G_OBJECT(session), SESSION_USER, g_strdup(user.c_str()), g_free);
}

bool rtsp_session_made_by(GstRTSPSession *session, GstRTSPClient *client)
{
  return g_object_get_data(G_OBJECT(session), SESSION_CLIENT) == client;
}

const char *rtsp_session_user(GstRTSPSession *session)
{
  return static_cast<const char *>(g_object_get_data(G_OBJECT(session), SESSION_USER));
}

GstRTSPStatusCode session_policy_refusal(GstRTSPContext *ctx)
{
  if (!may_use_session(ctx))
    return GST_RTSP_STS_SESSION_NOT_FOUND;
  if (!may_make_session(ctx))
    return GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH;
  if (sets_up_again(ctx))
    return GST_RTSP_STS_METHOD_NOT_VALID_IN_THIS_STATE;
  return GST_RTSP_STS_OK;
}
