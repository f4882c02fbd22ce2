// SPDX-License-Identifier: MIT
/*
 * The server's clients: each lets go of every session it did not make
 * (session_policy.h), and names in its SDP the address its client reached,
 * not the relay's.
 */
#ifndef WSPTZMD_RTSP_CLIENT_H
#define WSPTZMD_RTSP_CLIENT_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_RTSP_CLIENT (wsptzmd_rtsp_client_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdRtspClient, wsptzmd_rtsp_client, WSPTZMD, RTSP_CLIENT, GstRTSPClient)

G_END_DECLS

#endif
