// SPDX-License-Identifier: MIT
/*
 * The benchmark's measure of wsptzmd-rtsp: a plain gst-rtsp-server serving
 * the same shared media of the same two elements, with the same sending
 * path (TCP_NODELAY on every client's socket, no processing deadline on the
 * sinks), and nothing of wsptzmd-rtsp's own: no relay, no join gate, no
 * access rules. Whatever wsptzmd-rtsp costs beyond this is its own.
 *
 *   plain-rtsp-server --state FILE --interval MS [--port N] [--duration S]
 *
 * Prints the URL on standard output once it listens, and one line on
 * standard error for each client that starts playing.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <gst/base/gstbasesink.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "main_loop.h"
#include "report.h"
#include "metadata_source.h"
#include "state_file.h"

using namespace wsptzmd_host;

namespace {

// Serves one shared RTSP stream of the device state at /ptz on the loopback address. main parses
// the options into a settings record, and serve hands on_media_configure a bare pointer to it, so
// the record has to outlive the server. Each callback acts once its object exists: the source when
// the media is configured, a sink when it joins the pipeline, the socket when a client connects. A
// watch on the default main context removes expired sessions.
struct settings {
  gchar *state = nullptr;
  gint interval_ms = 100;
  gint port = 0;
  gdouble duration_s = 0;
};

void no_deadline(GstBin *, GstBin *, GstElement *element, gpointer)
{
  // Only base sinks have this property; setting it on another element would draw a GLib warning.
  // The cast is needed because g_object_set reads a 64-bit value from its variable arguments.
  if (GST_IS_BASE_SINK(element))
    g_object_set(element, "processing-deadline", static_cast<guint64>(0), nullptr);
}

void on_media_configure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
{
  const auto *options = static_cast<const settings *>(data);
  GstElement *element = gst_rtsp_media_get_element(media);
  GstElement *src = gst_bin_get_by_name(GST_BIN(element), "src");
  g_object_set(src, "interval", static_cast<guint>(options->interval_ms), nullptr);
  gst_object_unref(src);
  // The sinks are added to the pipeline around the media's element, and only when the media is
  // prepared, after this callback. Connecting to the parent now therefore catches them as they
  // arrive.
  GstObject *pipeline = gst_object_get_parent(GST_OBJECT(element));
  if (pipeline)
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(no_deadline), nullptr);
  g_clear_object(&pipeline);
  gst_object_unref(element);
}

void on_play_request(GstRTSPClient *, GstRTSPContext *, gpointer)
{
  report("client playing");
}

void on_client_connected(GstRTSPServer *, GstRTSPClient *client, gpointer)
{
  GstRTSPConnection *connection = gst_rtsp_client_get_connection(client);
  GSocket *socket = connection ? gst_rtsp_connection_get_write_socket(connection) : nullptr;
  // The socket still belongs to the connection, so it is not released here. TCP_NODELAY sends
  // small packets at once instead of holding them back to be merged.
  if (socket)
    g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  g_signal_connect(client, "play-request", G_CALLBACK(on_play_request), nullptr);
}

gboolean remove_expired_sessions(GstRTSPSessionPool *pool, gpointer)
{
  gst_rtsp_session_pool_cleanup(pool);
  return G_SOURCE_CONTINUE;
}

int serve(settings &options)
{
  GstRTSPServer *server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, "127.0.0.1");
  char *service = g_strdup_printf("%d", options.port);
  gst_rtsp_server_set_service(server, service);
  g_free(service);
  GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
  // The server looks for payloaders by the name pay0, and on_media_configure looks up the source
  // by the name src, so both names must stay.
  gst_rtsp_media_factory_set_launch(factory,
                                    "( wsptzmdsrc name=src ! wsptzmdpay name=pay0 pt=96 )");
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_stop_on_disconnect(factory, TRUE);
  g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), &options);
  GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
  // The mount points take over the reference to the factory, which is why only mounts is released.
  gst_rtsp_mount_points_add_factory(mounts, "/ptz", factory);
  g_object_unref(mounts);
  g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), nullptr);
  if (gst_rtsp_server_attach(server, nullptr) == 0) {
    report("cannot listen on port %d", options.port);
    g_object_unref(server);
    return 1;
  }
  GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
  GSource *expiry = gst_rtsp_session_pool_create_watch(pool);
  g_source_set_callback(expiry, G_SOURCE_FUNC(remove_expired_sessions), nullptr, nullptr);
  g_source_attach(expiry, nullptr);
  g_object_unref(pool);
  run_until_stopped(options.duration_s, [server] {
    // With port 0 the system picks the port, so the number comes from the bound socket and not
    // from the options. The flush gets the line out at once even when standard output is a pipe.
    std::printf("rtsp://127.0.0.1:%d/ptz\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);
  });
  // The watch is removed before the server is released, since it works on the server's session
  // pool.
  g_source_destroy(expiry);
  g_source_unref(expiry);
  g_object_unref(server);
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  g_set_prgname("plain-rtsp-server");
  settings options;
  const GOptionEntry entries[] = {
      {"state", 0, 0, G_OPTION_ARG_FILENAME, &options.state, "the device state", "FILE"},
      {"interval", 0, 0, G_OPTION_ARG_INT, &options.interval_ms, "sampling interval", "MS"},
      {"port", 0, 0, G_OPTION_ARG_INT, &options.port, "port (0: a free one)", "N"},
      {"duration", 0, 0, G_OPTION_ARG_DOUBLE, &options.duration_s, "seconds (0: until stopped)",
       "S"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext *context = g_option_context_new(nullptr);
  g_option_context_add_main_entries(context, entries, nullptr);
  GError *error = nullptr;
  const bool parsed = g_option_context_parse(context, &argc, &argv, &error);
  g_option_context_free(context);
  // Parsing can succeed with --state missing; error is then null and the fixed text is reported. A
  // negative interval must not get through, as the cast to guint would turn -1 into 4294967295.
  if (!parsed || !options.state || options.interval_ms <= 0) {
    report("%s", error ? error->message : "--state FILE and --interval MS are needed");
    g_clear_error(&error);
    return 2;
  }
  gst_init(nullptr, nullptr);
  int status = 1;
  // The elements have to be registered before serve, whose launch line names them. If either step
  // fails, serve is skipped and the exit code stays 1.
  if (register_metadata_elements() && load_state_file(options.state, 1))
    status = serve(options);
  g_free(options.state);
  gst_deinit();
  return status;
}
