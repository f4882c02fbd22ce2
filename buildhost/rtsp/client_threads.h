// SPDX-License-Identifier: MIT
/*
 * The threads the server's clients run on. gst-rtsp-server's connection
 * code is not safe against a close from another thread while the client's
 * own thread reads (a tunnel's POST moving its socket into the GET's
 * connection, above all), so whatever closes a client does it on the
 * client's own context: the pool notes that context on each client it
 * gives a thread.
 */
#ifndef WSPTZMD_RTSP_CLIENT_THREADS_H
#define WSPTZMD_RTSP_CLIENT_THREADS_H

#include <gst/rtsp-server/rtsp-server.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_RTSP_CLIENT_THREADS (wsptzmd_rtsp_client_threads_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdRtspClientThreads, wsptzmd_rtsp_client_threads, WSPTZMD,
                     RTSP_CLIENT_THREADS, GstRTSPThreadPool)

G_END_DECLS

GstRTSPThreadPool *rtsp_client_threads_new();

/* Closes every client of the server, each on its own context, and returns
 * once all of them are closed or `wait_us` has passed; the number that
 * did not close in time. */
guint rtsp_close_clients(GstRTSPServer *server, gint64 wait_us);

#endif
