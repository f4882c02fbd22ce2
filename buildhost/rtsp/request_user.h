// SPDX-License-Identifier: MIT
/* Who sent a request: the parameters of its Digest answers. */
#ifndef WSPTZMD_RTSP_REQUEST_USER_H
#define WSPTZMD_RTSP_REQUEST_USER_H

#include <string>

#include <gst/rtsp-server/rtsp-server.h>

/* The value of `name` among the parameters of `credential`, or null. */
const char *digest_param(const GstRTSPAuthCredential *credential, const char *name);

/* The user that the request of `ctx` was authenticated as, or empty when
 * it was not authenticated. */
std::string rtsp_request_user(GstRTSPContext *ctx);

#endif
