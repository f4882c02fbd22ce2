// SPDX-License-Identifier: MIT
/*
 * The streams of a shared media that no client has set up. gst-rtsp-server
 * 1.22 adds a stream's sending part only when a client sets the stream up,
 * yet lets every stream's data go once a client plays: the data of a
 * stream that nobody set up meets an unlinked pad, and its source stops
 * the whole pipeline with "streaming stopped, reason not-linked", for the
 * clients of the other streams too. A client that asks for the metadata
 * track alone (or the video alone) is common, so such data is dropped at
 * the stream's payloader until a client sets that stream up.
 */
#ifndef WSPTZMD_RTSP_UNSET_STREAMS_H
#define WSPTZMD_RTSP_UNSET_STREAMS_H

#include <gst/rtsp-server/rtsp-server.h>

/* From the media's "prepared" on (while it prerolls, every stream must
 * reach the server's blocking point). Call once per media. */
void unset_streams_drop_data(GstRTSPMedia *media);

#endif
