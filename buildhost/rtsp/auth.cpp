// SPDX-License-Identifier: MIT
#include "auth.h"

#include <cstring>
#include <string>

#include "gobject_member.h"
#include "request_user.h"
#include "session_policy.h"

using wsptzmd_host::construct_member;
using wsptzmd_host::destroy_member;

/* What the answers are bound to. */
struct auth_scope {
  std::string realm, mount;
  bool open = false; /* no users: no authentication */
};

struct _WsptzmdRtspAuth {
  GstRTSPAuth parent;
  auth_scope scope; /* constructed in init, destroyed in finalize */
};

G_DEFINE_TYPE(WsptzmdRtspAuth, wsptzmd_rtsp_auth, GST_TYPE_RTSP_AUTH)

namespace {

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
  const std::string &mount = self->scope.mount;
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
    const char *realm = digest_param(*c, "realm");
    const char *uri = digest_param(*c, "uri");
    bound = realm && uri && self->scope.realm == realm && uri_fits(self, ctx, uri);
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

gboolean check(GstRTSPAuth *auth, GstRTSPContext *ctx, const gchar *what)
{
  auto *self = WSPTZMD_RTSP_AUTH(auth);
  /* The first check of every request, made before the request acts on
   * anything: with users, one that acts on a session is answered only for
   * a user; then the session policy has its say. */
  if (ctx->request && g_str_equal(what, GST_RTSP_AUTH_CHECK_URL)) {
    if (!self->scope.open && acts_on_session(ctx)) {
      if (!ctx->token)
        GST_RTSP_AUTH_GET_CLASS(auth)->authenticate(auth, ctx);
      if (!ctx->token) {
        refuse(auth, ctx, GST_RTSP_STS_UNAUTHORIZED);
        return FALSE;
      }
    }
    const GstRTSPStatusCode refusal = session_policy_refusal(ctx);
    if (refusal != GST_RTSP_STS_OK) {
      refuse(auth, ctx, refusal);
      return FALSE;
    }
  }
  if (self->scope.open)
    return TRUE;
  return GST_RTSP_AUTH_CLASS(wsptzmd_rtsp_auth_parent_class)->check(auth, ctx, what);
}

void finalize(GObject *object)
{
  destroy_member(&WSPTZMD_RTSP_AUTH(object)->scope);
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
  construct_member(&self->scope);
}

GstRTSPAuth *rtsp_auth_new(const char *realm, const char *mount)
{
  auto *self = static_cast<WsptzmdRtspAuth *>(g_object_new(WSPTZMD_TYPE_RTSP_AUTH, nullptr));
  self->scope.realm = realm;
  self->scope.mount = mount;
  GstRTSPAuth *auth = GST_RTSP_AUTH(self);
  gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
  gst_rtsp_auth_set_realm(auth, realm);
  return auth;
}

GstRTSPAuth *rtsp_auth_new_open()
{
  auto *self = static_cast<WsptzmdRtspAuth *>(g_object_new(WSPTZMD_TYPE_RTSP_AUTH, nullptr));
  self->scope.open = true;
  return GST_RTSP_AUTH(self);
}
