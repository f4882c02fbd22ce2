// SPDX-License-Identifier: MIT
#include "request_user.h"

// Reads names and values out of a request's parsed Digest answers. digest_param ignores ASCII case
// and returns a pointer into the credential, so rtsp_request_user copies the name before it frees
// the list.
const char *digest_param(const GstRTSPAuthCredential *credential, const char *name)
{
  for (GstRTSPAuthParam **param = credential->params; param && *param; ++param)
    if ((*param)->name && g_ascii_strcasecmp((*param)->name, name) == 0)
      return (*param)->value;
  return nullptr;
}

std::string rtsp_request_user(GstRTSPContext *ctx)
{
  if (!ctx || !ctx->token || !ctx->request)
    return {};
  GstRTSPAuthCredential **credentials =
      gst_rtsp_message_parse_auth_credentials(ctx->request, GST_RTSP_HDR_AUTHORIZATION);
  std::string user;
  // Stops at the first Digest answer with a username that is not empty.
  for (GstRTSPAuthCredential **c = credentials; user.empty() && c && *c; ++c)
    if ((*c)->scheme == GST_RTSP_AUTH_DIGEST)
      if (const char *name = digest_param(*c, "username"))
        user = name;
  gst_rtsp_auth_credentials_free(credentials);
  return user;
}
