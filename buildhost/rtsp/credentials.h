/* SPDX-License-Identifier: MIT */
/* The users that may watch the stream, from a file of user:password lines. */
#ifndef WSPTZMD_RTSP_CREDENTIALS_H
#define WSPTZMD_RTSP_CREDENTIALS_H

#include <gst/rtsp-server/rtsp-server.h>

/*
 * Reads `path` (read_credentials_file's rules) and adds each user to `auth`
 * for Digest authentication, with a token that carries the media-factory
 * role `role`. Returns false after reporting the problem in one line.
 */
bool add_credentials(GstRTSPAuth *auth, const char *path, const char *role);

#endif
