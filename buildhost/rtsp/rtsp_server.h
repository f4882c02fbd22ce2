// SPDX-License-Identifier: MIT
/*
 * The server: its clients are WsptzmdRtspClient, under the session policy
 * (session_policy.h) and the limits below.
 */
#ifndef WSPTZMD_RTSP_RTSP_SERVER_H
#define WSPTZMD_RTSP_RTSP_SERVER_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_RTSP_SERVER (wsptzmd_rtsp_server_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdRtspServer, wsptzmd_rtsp_server, WSPTZMD, RTSP_SERVER, GstRTSPServer)

G_END_DECLS

/* The largest request body a client may send; a larger one is refused
 * before it is read, whoever sends it. */
constexpr guint REQUEST_BODY_MAX_BYTES = 64 * 1024;

/* Connections waiting to be accepted. */
constexpr gint LISTEN_BACKLOG = 128;

/* A server whose clients are WsptzmdRtspClient (transfer full: release
 * with g_object_unref). */
GstRTSPServer *rtsp_server_new();

#endif
