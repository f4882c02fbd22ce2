// SPDX-License-Identifier: MIT
#include "auth.h"

#include "client.h"

#include <cstring>
#include <string>

struct _WsptzmdRtspAuth {
  GstRTSPAuth parent;
  std::string *realm;
  std::string *mount;
  bool open; /* no users: no authentication */
};

G_DEFINE_TYPE(WsptzmdRtspAuth, wsptzmd_rtsp_auth, GST_TYPE_RTSP_AUTH)

namespace {

/* The value of `name` among the parameters of `credential`, or null. */
const char *param_of(const GstRTSPAuthCredential *credential, const char *name)
{
  for (GstRTSPAuthParam **param = credential->params; param && *param; ++param)
    if ((*param)->name && g_ascii_strcasecmp((*param)->name, name) == 0)
      return (*param)->value;
  return nullptr;
}

/* The path of `uri` (an absolute RTSP URL or an absolute path), or empty. */
std::string path_of(const char *uri)
{
  if (uri[0] == '/')
    return std::string(uri, std::strcspn(uri, "?#"));
  GstRTSPUrl *url = nullptr;
  if (gst_rtsp_url_parse(uri, &url) != GST_RTSP_OK || !url)
    return {};
  std::string path = url->abspath ? url->abspath : "";
  gst_rtsp_url_free(url);
  return path;
}

/* Whether a Digest answer for `digest_uri` may stand for the request: the
 * same URI as the request line (RFC 2617, 3.2.2.5), or the mount or one of
 * its streams, which some clients name for every request of the stream. */
bool uri_fits(const WsptzmdRtspAuth *self, const GstRTSPContext *ctx, const char *digest_uri)
{
  const char *request_uri = ctx->request->type_data.request.uri;
  if (request_uri && std::strcmp(digest_uri, request_uri) == 0)
    return true;
  const std::string path = path_of(digest_uri);
  const std::string &mount = *self->mount;
  if (path.empty())
    return false;
  return path == mount || path == mount + "/" ||
         (path.compare(0, mount.size(), mount) == 0 && path.size() > mount.size() &&
          path[mount.size()] == '/' && path.find("/..", mount.size()) == std::string::npos);
}

/* Every Digest answer of the request is bound to this realm and to the
 * request; one that is not makes the request unauthenticated. */
gboolean authenticate(GstRTSPAuth *auth, GstRTSPContext *ctx)
{
  auto *self = WSPTZMD_RTSP_AUTH(auth);
  GstRTSPAuthCredential **credentials =
      gst_rtsp_message_parse_auth_credentials(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
  bool bound = true;
  for (GstRTSPAuthCredential **c = credentials; bound && c && *c; ++c) {
    if ((*c)->scheme != GST_RTSP_AUTH_DIGEST)
      continue;
    const char *realm = param_of(*c, "realm");
    const char *uri = param_of(*c, "uri");
    bound = realm && uri && *self->realm == realm && uri_fits(self, ctx, uri);
  }
  gst_rtsp_auth_credentials_free(credentials);
  if (!bound)
    return FALSE;
  return GST_RTSP_AUTH_CLASS(wsptzmd_rtsp_auth_parent_class)->authenticate(auth, ctx);
}

/* Answers the request with `code`; a 401 carries a fresh challenge, as
 * GstRTSPAuth's own refusals do. */
void refuse(GstRTSPAuth *auth, GstRTSPContext *ctx, GstRTSPStatusCode code)
{
  gst_rtsp_message_init_response(ctx->response, code, gst_rtsp_status_as_text(code), ctx->request);
  if (code == GST_RTSP_STS_UNAUTHORIZED)
    GST_RTSP_AUTH_GET_CLASS(auth)->generate_authenticate_header(auth, ctx);
  gst_rtsp_client_send_message(ctx->client, nullptr, ctx->response);
}

/* Whether the request may act on the session it names: it comes on the
 * connection that made the session, or from the user who did. */
bool may_use_session(GstRTSPContext *ctx)
{
  if (!ctx->session || rtsp_session_made_by(ctx->session, ctx->client))
    return true;
  const char *owner = rtsp_session_user(ctx->session);
  const std::string user = rtsp_auth_user(ctx);
  return owner && !user.empty() && user == owner;
}

/* Whether the request acts on a session: it names one, or its method
 * only has a meaning for one. */
bool acts_on_session(const GstRTSPContext *ctx)
{
  constexpr unsigned session_methods = GST_RTSP_PLAY | GST_RTSP_PAUSE | GST_RTSP_TEARDOWN |
                                       GST_RTSP_RECORD | GST_RTSP_GET_PARAMETER |
                                       GST_RTSP_SET_PARAMETER;
  gchar *session = nullptr;
  return (ctx->method & session_methods) != 0 ||
         gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_SESSION, &session, 0) ==
             GST_RTSP_OK;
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
  GstRTSPSessionPool *pool = gst_rtsp_client_get_session_pool(ctx->client);
  const guint total = pool ? gst_rtsp_session_pool_get_n_sessions(pool) : 0;
  if (pool)
    g_object_unref(pool);
  return total < SESSIONS_MAX;
}

/*
 * Whether the request sets a stream of its session up again: gst-rtsp-server
 * 1.22 gives the stream's transport its new channels while the old ones
 * stay the client's, and a packet sent on a channel it no longer knows
 * fails an assertion of the server's and ends the process. RTSP lets a
 * server refuse to change a transport (455 Method Not Valid in This
 * State); the client tears the stream down and sets it up again. Refused
 * here, before the SETUP is handled: a refusal from within it would keep
 * a reference to the session for ever.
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

gboolean check(GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *what)
{
  auto *self = WSPTZMD_RTSP_AUTH(auth);
  /* The first check of every request, made before the request acts on
   * anything: with users, one that acts on a session is answered only for
   * a user; a session is used only by its own. RTSP's answer for a
   * session that is not the client's is 454. */
  if (ctx->request && g_str_equal(what, GST_RTSP_AUTH_CHECK_URL)) {
    if (!self->open && acts_on_session(ctx)) {
      if (!ctx->token)
        GST_RTSP_AUTH_GET_CLASS(auth)->authenticate(auth, ctx);
      if (!ctx->token) {
        refuse(auth, ctx, GST_RTSP_STS_UNAUTHORIZED);
        return FALSE;
      }
    }
    if (!may_use_session(ctx)) {
      refuse(auth, ctx, GST_RTSP_STS_SESSION_NOT_FOUND);
      return FALSE;
    }
    if (!may_make_session(ctx)) {
      refuse(auth, ctx, GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH);
      return FALSE;
    }
    if (sets_up_again(ctx)) {
      refuse(auth, ctx, GST_RTSP_STS_METHOD_NOT_VALID_IN_THIS_STATE);
      return FALSE;
    }
  }
  if (self->open)
    return TRUE;
  return GST_RTSP_AUTH_CLASS(wsptzmd_rtsp_auth_parent_class)->check(auth, ctx, what);
}

void finalize(GObject *object)
{
  auto *self = WSPTZMD_RTSP_AUTH(object);
  delete self->realm;
  delete self->mount;
  G_OBJECT_CLASS(wsptzmd_rtsp_auth_parent_class)->finalize(object);
}

} // namespace

static void wsptzmd_rtsp_auth_class_init(WsptzmdRtspAuthClass *klass)
{
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GST_RTSP_AUTH_CLASS(klass)->authenticate = authenticate;
  GST_RTSP_AUTH_CLASS(klass)->check = check;
}

static void wsptzmd_rtsp_auth_init(WsptzmdRtspAuth *self)
{
  self->realm = new std::string;
  self->mount = new std::string;
}

GstRTSPAuth *rtsp_auth_new(const char *realm, const char *mount)
{
  auto *self = static_cast<WsptzmdRtspAuth *>(g_object_new(WSPTZMD_TYPE_RTSP_AUTH, nullptr));
  *self->realm = realm;
  *self->mount = mount;
  GstRTSPAuth *auth = GST_RTSP_AUTH(self);
  gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
  gst_rtsp_auth_set_realm(auth, realm);
  return auth;
}

GstRTSPAuth *rtsp_auth_new_open()
{
  auto *self = static_cast<WsptzmdRtspAuth *>(g_object_new(WSPTZMD_TYPE_RTSP_AUTH, nullptr));
  self->open = true;
  return GST_RTSP_AUTH(self);
}

std::string rtsp_auth_user(GstRTSPContext *ctx)
{
  if (!ctx || !ctx->token || !ctx->request)
    return {};
  GstRTSPAuthCredential **credentials =
      gst_rtsp_message_parse_auth_credentials(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
  std::string user;
  for (GstRTSPAuthCredential **c = credentials; user.empty() && c && *c; ++c)
    if ((*c)->scheme == GST_RTSP_AUTH_DIGEST)
      if (const char *name = param_of(*c, "username"))
        user = name;
  gst_rtsp_auth_credentials_free(credentials);
  return user;
}
