// SPDX-License-Identifier: MIT
/*
 * Digest authentication that a server can stand behind: an answer counts
 * only if it was computed for this server's realm and for the URI of the
 * request (or a URI of the mount), and every request that names a session
 * must carry one. It applies the session policy (session_policy.h) first;
 * without users, that is all it does.
 */
#ifndef WSPTZMD_RTSP_AUTH_H
#define WSPTZMD_RTSP_AUTH_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_RTSP_AUTH (wsptzmd_rtsp_auth_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdRtspAuth, wsptzmd_rtsp_auth, WSPTZMD, RTSP_AUTH, GstRTSPAuth)

G_END_DECLS

/* An authenticator for Digest only in `realm`, for the stream at the path
 * `mount` (transfer full: release with g_object_unref). */
GstRTSPAuth *rtsp_auth_new(const char *realm, const char *mount);

/* For a server without users: every request is let in, except one that
 * names a session it may not act on (transfer full). */
GstRTSPAuth *rtsp_auth_new_open();

#endif
