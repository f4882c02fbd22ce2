// SPDX-License-Identifier: MIT
/*
 * The server's sessions, each bound to what made it: a request that names
 * a session is answered only on the connection that set the session up,
 * or for the user who did; any other is refused with 454 Session Not Found
 * and leaves the session alone, also when its connection closes. A
 * connection holds at most SESSIONS_PER_CLIENT sessions and the server
 * SESSIONS_MAX; a SETUP for one more gets 453 Not Enough Bandwidth. A
 * second SETUP of a stream within its session is refused with 455 Method
 * Not Valid in This State: the server cannot change a transport safely.
 */
#ifndef WSPTZMD_RTSP_SESSION_POLICY_H
#define WSPTZMD_RTSP_SESSION_POLICY_H

#include <gst/rtsp-server/rtsp-server.h>

constexpr guint SESSIONS_PER_CLIENT = 16;
constexpr guint SESSIONS_MAX = 256;

/* From the client's new-session: `session` was made by `client`, for the
 * user that the request of `ctx` was authenticated as (if any). */
void session_policy_mark(GstRTSPSession *session, GstRTSPClient *client, GstRTSPContext *ctx);

/* Whether `session` was set up on the connection of `client`. */
bool rtsp_session_made_by(GstRTSPSession *session, GstRTSPClient *client);

/* The user who set `session` up (owned by the session), or null when it
 * was set up without authentication. */
const char *rtsp_session_user(GstRTSPSession *session);

/* The refusal the policy gives the request of `ctx` (454, 453 or 455), or
 * GST_RTSP_STS_OK. From the first check of the request, before it acts on
 * anything. */
GstRTSPStatusCode session_policy_refusal(GstRTSPContext *ctx);

#endif
