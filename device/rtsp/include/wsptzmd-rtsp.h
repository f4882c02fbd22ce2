/* SPDX-License-Identifier: MIT */
/*
 * wsptzmd-rtsp: the PTZ metadata track served right by the firmware's own
 * gst-rtsp-server.
 *
 * The firmware makes its GstRTSPServer, its mount points and its clients
 * as it always does, and mounts a factory made here, given a launch
 * description with the plugin's elements:
 *
 *   GstRTSPMediaFactory *factory = wsptzmd_rtsp_media_factory_new();
 *   gst_rtsp_media_factory_set_launch(factory,
 *       "( wsptzmdsrc name=src group=1 ! wsptzmdpay name=pay0 pt=96 )");
 *   gst_rtsp_mount_points_add_factory(mounts, "/ptz", factory);
 *
 * A video branch may come first (its payloader pay0, the metadata's
 * wsptzmdpay then pay1). Nothing else is needed. The factory's media is
 * shared by every client, and each client that starts playing receives a
 * full status as its first document, over TCP and UDP alike, also when
 * it joins a stream that is running; the factory connects itself to the
 * clients that set its media up. The SDP names the track
 * "vnd.onvif.metadata/90000", as ONVIF writes it. The streams send without
 * a sink deadline of their own, and the receiver reports of TCP and UDP
 * clients meet in the pipeline without caps warnings.
 *
 * The medias it makes emit "problem" (kind "warning" or "error", the name
 * of the element that posted it, its text) for the fault warnings of the
 * source named "src" and the pipeline's errors; the text may quote
 * outside input.
 *
 * Each function runs on any thread; none lets a C++ exception out.
 */
#ifndef WSPTZMD_RTSP_H
#define WSPTZMD_RTSP_H

#include <gst/rtsp-server/rtsp-server.h>

#if defined(WSPTZMD_RTSP_COMPILATION) && (defined(__GNUC__) || defined(__clang__))
#define WSPTZMD_RTSP_API __attribute__((visibility("default")))
#else
#define WSPTZMD_RTSP_API
#endif

#ifdef __cplusplus
#define WSPTZMD_RTSP_NOEXCEPT noexcept
#else
#define WSPTZMD_RTSP_NOEXCEPT
#endif

G_BEGIN_DECLS

/*
 * A media factory for the metadata track, shared (transfer full: release
 * with g_object_unref, or hand it to gst_rtsp_mount_points_add_factory,
 * which takes it). Set its launch description before the first client
 * comes; its other settings are the firmware's (an address pool, roles,
 * the "media-configure" signal to reach the elements).
 */
WSPTZMD_RTSP_API GstRTSPMediaFactory *wsptzmd_rtsp_media_factory_new(void) WSPTZMD_RTSP_NOEXCEPT;

/*
 * Asks every stream of `media` for a key unit: a full status on the
 * metadata track at its next sample (a joining client's PLAY does this
 * itself), and an I-frame from a video encoder that honours the request.
 * Returns FALSE, after a critical message, if `media` is not a
 * GstRTSPMedia.
 */
WSPTZMD_RTSP_API gboolean wsptzmd_rtsp_media_request_key_units(GstRTSPMedia *media)
    WSPTZMD_RTSP_NOEXCEPT;

G_END_DECLS

#endif
