/* SPDX-License-Identifier: MIT */
/*
 * The media of the metadata track: a GstRTSPMedia that reports on stderr
 * what its pipeline says (the source's fault warnings, errors) and when the
 * shared stream starts and stops.
 */
#ifndef WSPTZMD_RTSP_METADATA_MEDIA_H
#define WSPTZMD_RTSP_METADATA_MEDIA_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_METADATA_MEDIA (wsptzmd_metadata_media_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdMetadataMedia, wsptzmd_metadata_media, WSPTZMD, METADATA_MEDIA,
                     GstRTSPMedia)

G_END_DECLS

#endif
