// SPDX-License-Identifier: MIT
/*
 * The factory of the shared metadata media (wsptzmd_rtsp_media_factory_new).
 * When the last client of the media has left and the media is being taken
 * down, the next client gets a new media instead of the one on its way
 * out, which could no longer be prepared. Every client that asks it for
 * the media is watched for its PLAY (play_hooks.h).
 */
#ifndef WSPTZMD_RTSP_FACTORY_H
#define WSPTZMD_RTSP_FACTORY_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_MEDIA_FACTORY (wsptzmd_media_factory_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdMediaFactory, wsptzmd_media_factory, WSPTZMD, MEDIA_FACTORY,
                     GstRTSPMediaFactory)

G_END_DECLS

#endif
