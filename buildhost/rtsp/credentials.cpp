// SPDX-License-Identifier: MIT
#include "credentials.h"

#include <string.h>

#include <vector>

#include "credentials_file.h"

using namespace wsptzmd_host;

// Adds each user of the file to `auth`, all sharing one token for `role`; if the file cannot be
// read, nobody is added.
bool add_credentials(GstRTSPAuth *auth, const char *path, const char *role)
{
  std::vector<credential> users;
  if (!read_credentials_file(path, &users))
    return false;
  g_autoptr(GstRTSPToken) token =
      gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, role, nullptr);
  for (credential &user : users) {
    gst_rtsp_auth_add_digest(auth, user.user.c_str(), user.password.c_str(), token);
    // Unlike memset, this is not optimised away before the vector is freed.
    explicit_bzero(&user.password[0], user.password.size());
  }
  return true;
}
