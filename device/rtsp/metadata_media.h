/* SPDX-License-Identifier: MIT */
/*
 * The media of the metadata track: a GstRTSPMedia whose sending path adds
 * no latency of its own, and whose clients each receive a full status
 * first when they start playing. Its signal "problem" (kind, element,
 * text) tells of the source's fault warnings and of the pipeline's
 * errors.
 */
#ifndef WSPTZMD_RTSP_METADATA_MEDIA_H
#define WSPTZMD_RTSP_METADATA_MEDIA_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_METADATA_MEDIA (wsptzmd_metadata_media_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdMetadataMedia, wsptzmd_metadata_media, WSPTZMD, METADATA_MEDIA,
                     GstRTSPMedia)

/* From a client's pre-play-request for this media: holds the client's
 * metadata packets back until its full status (see join_gate.h). Any
 * other media is left alone. */
void wsptzmd_metadata_media_begin_play(GstRTSPMedia *media, GstRTSPClient *client);

G_END_DECLS

#endif
