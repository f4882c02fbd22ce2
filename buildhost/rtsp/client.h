// SPDX-License-Identifier: MIT
/*
 * The server's clients, each bound to what it made: a request that names a
 * session is answered only on the connection that set the session up, or
 * for the user who did; any other is refused with 454 Session Not Found
 * and leaves the session alone, also when its connection closes. A second
 * SETUP of a stream within its session is refused with 455 Method Not
 * Valid in This State (auth.cpp): the server cannot change a transport
 * safely.
 */
#ifndef WSPTZMD_RTSP_CLIENT_H
#define WSPTZMD_RTSP_CLIENT_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_RTSP_SERVER (wsptzmd_rtsp_server_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdRtspServer, wsptzmd_rtsp_server, WSPTZMD, RTSP_SERVER, GstRTSPServer)

#define WSPTZMD_TYPE_RTSP_CLIENT (wsptzmd_rtsp_client_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdRtspClient, wsptzmd_rtsp_client, WSPTZMD, RTSP_CLIENT, GstRTSPClient)

G_END_DECLS

/* The largest request body a client may send; a larger one is refused
 * before it is read, whoever sends it. */
constexpr guint REQUEST_BODY_MAX_BYTES = 64 * 1024;

/* The sessions one connection may hold, and the server in all; a SETUP
 * for one more gets 453. */
constexpr guint SESSIONS_PER_CLIENT = 16;
constexpr guint SESSIONS_MAX = 256;

/* Connections waiting to be accepted. */
constexpr gint LISTEN_BACKLOG = 128;

/* Whether `session` was set up on the connection of `client`. */
bool rtsp_session_made_by(GstRTSPSession *session, GstRTSPClient *client);

/* The user who set `session` up (owned by the session), or null when it
 * was set up without authentication. */
const char *rtsp_session_user(GstRTSPSession *session);

/* A server whose clients are WsptzmdRtspClient (transfer full: release
 * with g_object_unref). */
GstRTSPServer *rtsp_server_new();

#endif
