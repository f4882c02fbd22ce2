// SPDX-License-Identifier: MIT
/*
 * What a media's streams receive from their clients: the receiver reports
 * that come over TCP are given the same caps as those that come over UDP.
 */
#ifndef WSPTZMD_RTSP_RTCP_INTAKE_H
#define WSPTZMD_RTSP_RTCP_INTAKE_H

#include <gst/rtsp-server/rtsp-server.h>

/* Call from "media-configure", before any client has set up a stream. */
void rtcp_intake_watch(GstRTSPMedia *media);

#endif
