#include "server.h"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>
#include <gst/video/video.h>

#include "credentials.h"
#include "metadata_media.h"
#include "report.h"
#include "simulated_device.h"

using namespace wsptzmd_host;

namespace {

/* No outside text goes into the description: the element properties are
 * set on the elements themselves when a media is configured. */
constexpr const char *LAUNCH = "( wsptzmdsrc name=src ! wsptzmdpay name=pay0 pt=96 )";

/* The media-factory role of the users in the credentials file. */
constexpr const char *VIEWER_ROLE = "viewer";

constexpr const char *CLIENT_NUMBER = "wsptzmd-client-number";

struct server_state {
  const source_settings *source;
  simulated_device *device;
  bool device_started = false;
  guint clients = 0; /* numbers the clients in reports */
  GMainLoop *loop;
  int stop_signal = 0;
  guint duration = 0; /* the --duration timeout while it runs */
};

guint client_number(GstRTSPClient *client)
{
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(client), CLIENT_NUMBER));
}

void on_media_configure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
{
  auto *state = static_cast<server_state *>(data);
  const source_settings &s = *state->source;
  GstElement *element = gst_rtsp_media_get_element(media);
  GstElement *src = gst_bin_get_by_name(GST_BIN(element), "src");
  g_object_set(src, "group", s.group, "pantilt-space", s.pantilt_space.c_str(), "zoom-space",
               s.zoom_space.c_str(), "filter", s.filter, "interval", s.interval_ms, "refresh",
               s.refresh_s, nullptr);
  gst_object_unref(src);
  gst_object_unref(element);
  /* The simulated head starts its move with the first stream, so that the
   * first client sees all of it. */
  if (state->device && !state->device_started) {
    state->device->start();
    state->device_started = true;
    report("simulated camera started");
  }
}

/*
 * A client that starts playing joins a stream that may be running: ask the
 * source for a key unit, so that its first document is a full status. The
 * event goes in at the payloader's output, as it would come from a sink,
 * and travels upstream through the payloader. By the time this signal is
 * emitted the client's transport is active, so the full status reaches it.
 * Only a document already past the source and still on its way to the
 * sinks when the transport was added can come before it: the window is the
 * pipeline's latency after the source, microseconds on the device itself.
 */
void on_play_request(GstRTSPClient *client, GstRTSPContext *ctx, gpointer)
{
  if (!ctx->sessmedia)
    return;
  GstRTSPMedia *media = gst_rtsp_session_media_get_media(ctx->sessmedia);
  const guint streams = gst_rtsp_media_n_streams(media);
  for (guint i = 0; i < streams; ++i) {
    GstPad *pad = gst_rtsp_stream_get_srcpad(gst_rtsp_media_get_stream(media, i));
    gst_pad_send_event(pad,
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(pad);
  }
  report("client %u playing", client_number(client));
}

void on_client_closed(GstRTSPClient *client, gpointer)
{
  report("client %u gone", client_number(client));
}

void on_client_connected(GstRTSPServer *, GstRTSPClient *client, gpointer data)
{
  auto *state = static_cast<server_state *>(data);
  const guint number = ++state->clients;
  g_object_set_data(G_OBJECT(client), CLIENT_NUMBER, GUINT_TO_POINTER(number));
  GstRTSPConnection *connection = gst_rtsp_client_get_connection(client);
  report("client %u connected from %s", number,
         connection ? gst_rtsp_connection_get_ip(connection) : "?");
  g_signal_connect(client, "play-request", G_CALLBACK(on_play_request), nullptr);
  g_signal_connect(client, "closed", G_CALLBACK(on_client_closed), nullptr);
}

template <int SIGNAL> gboolean on_stop_signal(gpointer data)
{
  auto *state = static_cast<server_state *>(data);
  state->stop_signal = SIGNAL;
  g_main_loop_quit(state->loop);
  return G_SOURCE_CONTINUE;
}

gboolean on_duration_end(gpointer data)
{
  auto *state = static_cast<server_state *>(data);
  state->duration = 0;
  g_main_loop_quit(state->loop);
  return G_SOURCE_REMOVE;
}

GstRTSPFilterResult remove_client(GstRTSPServer *, GstRTSPClient *, gpointer)
{
  return GST_RTSP_FILTER_REMOVE;
}

GstRTSPFilterResult remove_session(GstRTSPSessionPool *, GstRTSPSession *, gpointer)
{
  return GST_RTSP_FILTER_REMOVE;
}

std::string url_of(const rtsp_options &options, guint port)
{
  const bool v6 = options.address.find(':') != std::string::npos;
  char *url = g_strdup_printf("rtsp://%s%s%s:%u%s", v6 ? "[" : "", options.address.c_str(),
                              v6 ? "]" : "", port, options.mount.c_str());
  std::string text(url);
  g_free(url);
  return text;
}

/* The factory of the mount, with its access rules. */
GstRTSPMediaFactory *make_factory(bool authenticated, server_state *state)
{
  GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
  gst_rtsp_media_factory_set_launch(factory, LAUNCH);
  /* One pipeline for every client; it is torn down when the last client
   * leaves (also without a TEARDOWN), and a new one starts with the next. */
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_stop_on_disconnect(factory, TRUE);
  gst_rtsp_media_factory_set_suspend_mode(factory, GST_RTSP_SUSPEND_MODE_NONE);
  gst_rtsp_media_factory_set_media_gtype(factory, WSPTZMD_TYPE_METADATA_MEDIA);
  if (authenticated)
    gst_rtsp_media_factory_add_role(factory, VIEWER_ROLE, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                    G_TYPE_BOOLEAN, TRUE, nullptr);
  g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), state);
  return factory;
}

/* Closes every client and ends every session, which stops the stream. */
void close_everything(GstRTSPServer *server)
{
  gst_rtsp_server_client_filter(server, remove_client, nullptr);
  GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
  gst_rtsp_session_pool_filter(pool, remove_session, nullptr);
  g_object_unref(pool);
}

} // namespace

int run_server(const rtsp_options &options, const source_settings &source, simulated_device *device)
{
  server_state state{&source, device, false, 0, g_main_loop_new(nullptr, FALSE)};

  GstRTSPAuth *auth = nullptr;
  if (!options.credentials_file.empty()) {
    auth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    gst_rtsp_auth_set_realm(auth, "wsptzmd");
    if (!add_credentials(auth, options.credentials_file.c_str(), VIEWER_ROLE)) {
      g_object_unref(auth);
      g_main_loop_unref(state.loop);
      return EXIT_USAGE;
    }
  }

  GstRTSPServer *server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, options.address.c_str());
  char *service = g_strdup_printf("%u", options.port);
  gst_rtsp_server_set_service(server, service);
  g_free(service);
  if (auth)
    gst_rtsp_server_set_auth(server, auth);
  GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, options.mount.c_str(),
                                    make_factory(auth != nullptr, &state));
  g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), &state);

  int status = 0;
  GError *error = nullptr;
  GSource *listener = gst_rtsp_server_create_source(server, nullptr, &error);
  if (!listener) {
    report("cannot listen on %s port %u: %s", options.address.c_str(), options.port,
           error->message);
    g_error_free(error);
    status = EXIT_RUN_FAILURE;
  } else {
    g_source_attach(listener, nullptr);
    const guint port = static_cast<guint>(gst_rtsp_server_get_bound_port(server));
    report("serving the PTZ status of group %u on %s%s", source.group,
           url_of(options, port).c_str(), auth ? " (Digest authentication)" : "");
    const guint signals[] = {
        g_unix_signal_add(SIGINT, on_stop_signal<SIGINT>, &state),
        g_unix_signal_add(SIGTERM, on_stop_signal<SIGTERM>, &state),
        g_unix_signal_add(SIGHUP, on_stop_signal<SIGHUP>, &state),
    };
    if (options.device.duration_s > 0)
      state.duration = g_timeout_add(static_cast<guint>(options.device.duration_s * 1000.0),
                                     on_duration_end, &state);
    /* The one line on standard output: what a script waits for. */
    std::printf("%s\n", url_of(options, port).c_str());
    std::fflush(stdout);

    g_main_loop_run(state.loop);

    if (state.stop_signal)
      report("stopping on %s", g_strsignal(state.stop_signal));
    g_source_destroy(listener);
    g_source_unref(listener);
    for (guint id : signals)
      g_source_remove(id);
    if (state.duration)
      g_source_remove(state.duration);
    close_everything(server);
  }

  g_object_unref(mounts);
  g_object_unref(server);
  if (auth)
    g_object_unref(auth);
  g_main_loop_unref(state.loop);
  return status;
}
