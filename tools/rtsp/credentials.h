/* The users that may watch the stream, from a file of user:password lines. */
#ifndef WSPTZMD_RTSP_CREDENTIALS_H
#define WSPTZMD_RTSP_CREDENTIALS_H

#include <gst/rtsp-server/rtsp-server.h>

/* The largest credentials file read. */
constexpr gsize CREDENTIALS_MAX_BYTES = 64 * 1024;

/*
 * Reads `path` and adds each user:password line (blank lines and lines
 * starting with # are skipped) to `auth` for Digest authentication, with a
 * token that carries the media-factory role `role`. The file must be a
 * regular file that neither group nor others may access, as ssh asks of a
 * private key. No message ever quotes a line of the file, since it holds
 * passwords. Returns false after reporting the problem in one line.
 */
bool add_credentials(GstRTSPAuth *auth, const char *path, const char *role);

#endif
