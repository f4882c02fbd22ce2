// SPDX-License-Identifier: MIT
#include "rtsp_service.h"

#include <list>
#include <mutex>
#include <vector>

#include "attached_source.h"
#include "auth.h"
#include "client_threads.h"
#include "rtsp_server.h"
#include "credentials.h"
#include "listen_options.h"
#include "report.h"
#include "rtsp_listener.h"
#include "wsptzmd-rtsp.h"
#include "wsptzmd_src.h"

using namespace wsptzmd_host;

namespace {

/* No outside text goes into the description: the element properties are
 * set on the elements themselves when a media is configured. */
constexpr const char *METADATA_BRANCH = "wsptzmdsrc name=src ! wsptzmdpay name=pay%u pt=%u";
/* Dynamic payload types: the metadata track alone takes the first; beside
 * a video track, whose payloader takes 96, another. */
constexpr guint METADATA_PT = 96, METADATA_PT_BESIDE_VIDEO = 107;

/* The media-factory role of the users in the credentials file. */
constexpr const char *VIEWER_ROLE = "viewer";

/* How long a stop waits for the clients' threads to close them. */
constexpr gint64 CLOSE_WAIT_US = 5 * G_USEC_PER_SEC;

constexpr const char *CLIENT_NUMBER = "wsptzmd-client-number";

} // namespace

/*
 * Medias are configured on gst-rtsp-server's client threads and end on
 * whichever thread lets go of them last, while the full status and the
 * filter are asked for on the main thread or the ONVIF server's: the
 * medias and the source's settings are kept under `lock`. A media is held
 * by a weak reference, which gives a live media or none, never one that
 * is being finalized.
 */
struct rtsp_service::state {
  state(const source_settings &settings, std::function<void()> simulation)
      : source(settings), start_simulation(std::move(simulation))
  {
  }
  ~state()
  {
    for (GWeakRef &media : medias)
      g_weak_ref_clear(&media);
  }
  std::mutex lock;
  source_settings source;
  std::function<void()> start_simulation; /* emptied once called */
  guint clients = 0;                      /* numbers the clients in reports */
  std::list<GWeakRef> medias;             /* configured; a list, since a GWeakRef stays put */
};

namespace {

using server_state = rtsp_service::state;

/* The medias that are still alive (transfer full: unref each); forgets
 * the others. Called with the lock held. */
std::vector<GstRTSPMedia *> live_medias(server_state *state)
{
  std::vector<GstRTSPMedia *> alive;
  for (auto media = state->medias.begin(); media != state->medias.end();) {
    if (gpointer object = g_weak_ref_get(&*media)) {
      alive.push_back(static_cast<GstRTSPMedia *>(object));
      ++media;
    } else {
      g_weak_ref_clear(&*media);
      media = state->medias.erase(media);
    }
  }
  return alive;
}

void unref_all(const std::vector<GstRTSPMedia *> &medias)
{
  for (GstRTSPMedia *media : medias)
    g_object_unref(media);
}

/* The source of a media's pipeline (transfer full), or null. */
GstElement *source_of(GstRTSPMedia *media)
{
  g_autoptr(GstElement) element = gst_rtsp_media_get_element(media);
  return gst_bin_get_by_name(GST_BIN(element), "src");
}

guint client_number(GstRTSPClient *client)
{
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(client), CLIENT_NUMBER));
}

void on_media_problem(GstRTSPMedia *, const char *kind, const char *element, const char *text,
                      gpointer)
{
  report("%s from %s: %s", kind, element, escape_input(text, 400).c_str());
}

void on_media_prepared(GstRTSPMedia *, gpointer)
{
  report("stream started");
}

void on_media_unprepared(GstRTSPMedia *, gpointer)
{
  report("stream stopped");
}

void on_media_configure(GstRTSPMediaFactory *, GstRTSPMedia *media, gpointer data)
{
  auto *state = static_cast<server_state *>(data);
  g_signal_connect(media, "problem", G_CALLBACK(on_media_problem), nullptr);
  g_signal_connect(media, "prepared", G_CALLBACK(on_media_prepared), nullptr);
  g_signal_connect(media, "unprepared", G_CALLBACK(on_media_unprepared), nullptr);
  std::lock_guard<std::mutex> hold(state->lock);
  /* Set under the lock, so that a filter set meanwhile is not undone. */
  const source_settings &s = state->source;
  g_autoptr(GstElement) src = source_of(media);
  g_object_set(src, "group", s.group, "pantilt-space", s.pantilt_space.c_str(), "zoom-space",
               s.zoom_space.c_str(), "filter", wsptzmd_filter_to_flags(s.filter), "interval",
               s.interval_ms, "refresh", s.refresh_s, nullptr);
  state->medias.emplace_back();
  g_weak_ref_init(&state->medias.back(), media);
  if (state->start_simulation) {
    const std::function<void()> start = std::move(state->start_simulation);
    state->start_simulation = nullptr;
    start();
    report("simulated camera started");
  }
}

/* The client's full status first is the factory's own (wsptzmd-rtsp.h). */
void on_play_request(GstRTSPClient *client, GstRTSPContext *ctx, gpointer)
{
  if (ctx->sessmedia)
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

GstRTSPFilterResult remove_session(GstRTSPSessionPool *, GstRTSPSession *, gpointer)
{
  return GST_RTSP_FILTER_REMOVE;
}

/* gst-rtsp-server removes a session that timed out (a client that went
 * without a TEARDOWN) only when asked to: without this, every such session
 * stays in the pool for as long as the server runs. */
gboolean remove_expired_sessions(GstRTSPSessionPool *pool, gpointer)
{
  gst_rtsp_session_pool_cleanup(pool);
  return G_SOURCE_CONTINUE;
}

std::string url_of(const rtsp_service_settings &settings, guint port)
{
  g_autofree char *url = g_strdup_printf("rtsp://%s:%u%s", url_host(settings.address).c_str(), port,
                                         settings.mount.c_str());
  return url;
}

/* The ports a UDP client's session is sent from: the dynamic range. */
constexpr guint16 UDP_PORT_MIN = 49152, UDP_PORT_MAX = 65535;

/*
 * The UDP sockets of a session are bound to the address the server listens
 * on: without a pool of addresses gst-rtsp-server binds them to the
 * wildcard of both families, so that a loopback-only server would take
 * RTCP from the network. A server on the wildcard binds there still.
 */
void bind_sessions_to(GstRTSPMediaFactory *factory, const std::string &address)
{
  g_autoptr(GInetAddress) listen = g_inet_address_new_from_string(address.c_str());
  if (listen && !g_inet_address_get_is_any(listen)) {
    g_autoptr(GstRTSPAddressPool) pool = gst_rtsp_address_pool_new();
    gst_rtsp_address_pool_add_range(pool, address.c_str(), address.c_str(), UDP_PORT_MIN,
                                    UDP_PORT_MAX, 0);
    gst_rtsp_media_factory_set_address_pool(factory, pool);
  }
}

/* The factory of the mount, with its access rules. */
GstRTSPMediaFactory *make_factory(const rtsp_service_settings &settings, bool authenticated,
                                  server_state *state)
{
  GstRTSPMediaFactory *factory = wsptzmd_rtsp_media_factory_new();
  const bool video = !settings.video_branch.empty();
  g_autofree char *metadata = g_strdup_printf(METADATA_BRANCH, video ? 1u : 0u,
                                              video ? METADATA_PT_BESIDE_VIDEO : METADATA_PT);
  g_autofree char *launch =
      g_strdup_printf("( %s%s%s )", settings.video_branch.c_str(), video ? " " : "", metadata);
  gst_rtsp_media_factory_set_launch(factory, launch);
  /* One pipeline for every client (the factory's own choice); it is torn
   * down when the last client leaves (also without a TEARDOWN), and a new
   * one starts with the next. */
  gst_rtsp_media_factory_set_stop_on_disconnect(factory, TRUE);
  gst_rtsp_media_factory_set_suspend_mode(factory, GST_RTSP_SUSPEND_MODE_NONE);
  bind_sessions_to(factory, settings.address);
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
  if (const guint left = rtsp_close_clients(server, CLOSE_WAIT_US))
    report("%u client%s did not close within %d s", left, left == 1 ? "" : "s",
           static_cast<int>(CLOSE_WAIT_US / G_USEC_PER_SEC));
  g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(server);
  gst_rtsp_session_pool_filter(pool, remove_session, nullptr);
}

} // namespace

rtsp_service::rtsp_service(const rtsp_service_settings &service_settings,
                           const source_settings &source)
    : settings(service_settings),
      shared(std::make_unique<state>(source, service_settings.start_simulation))
{
}

rtsp_service::~rtsp_service()
{
  stop();
}

int rtsp_service::start()
{
  if (!settings.credentials_file.empty()) {
    auth = rtsp_auth_new("wsptzmd", settings.mount.c_str());
    if (!add_credentials(auth, settings.credentials_file.c_str(), VIEWER_ROLE)) {
      g_clear_object(&auth);
      return EXIT_USAGE;
    }
  }

  server = rtsp_server_new();
  gst_rtsp_server_set_address(server, settings.address.c_str());
  g_autofree char *service = g_strdup_printf("%u", settings.port);
  gst_rtsp_server_set_service(server, service);
  if (auth)
    gst_rtsp_server_set_auth(server, auth);
  g_autoptr(GstRTSPMountPoints) mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_mount_points_add_factory(mounts, settings.mount.c_str(),
                                    make_factory(settings, auth != nullptr, shared.get()));
  g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), shared.get());

  g_autoptr(GError) error = nullptr;
  listener = std::make_unique<rtsp_listener>(server, REQUEST_BODY_MAX_BYTES);
  if (!listener->start(&error)) {
    report("cannot listen on %s port %u: %s", settings.address.c_str(), settings.port,
           error->message);
    return EXIT_RUN_FAILURE;
  }
  g_autoptr(GstRTSPSessionPool) pool = gst_rtsp_server_get_session_pool(server);
  session_expiry = gst_rtsp_session_pool_create_watch(pool);
  g_source_set_callback(session_expiry, G_SOURCE_FUNC(remove_expired_sessions), nullptr, nullptr);
  g_source_attach(session_expiry, nullptr);
  bound_port = listener->port();
  return 0;
}

std::string rtsp_service::url() const
{
  return url_of(settings, bound_port);
}

void rtsp_service::request_full_status()
{
  std::vector<GstRTSPMedia *> medias;
  {
    std::lock_guard<std::mutex> hold(shared->lock);
    medias = live_medias(shared.get());
  }
  /* The events travel through the pipelines outside the lock. */
  for (GstRTSPMedia *media : medias)
    wsptzmd_rtsp_media_request_key_units(media);
  unref_all(medias);
}

void rtsp_service::set_filter(const wsptzmd_filter &filter)
{
  std::lock_guard<std::mutex> hold(shared->lock);
  shared->source.filter = filter;
  const std::vector<GstRTSPMedia *> medias = live_medias(shared.get());
  for (GstRTSPMedia *media : medias) {
    g_autoptr(GstElement) src = source_of(media);
    if (src)
      g_object_set(src, "filter", wsptzmd_filter_to_flags(filter), nullptr);
  }
  unref_all(medias);
}

void rtsp_service::stop()
{
  clear_source(&session_expiry);
  /* The server ends its clients and the stream here and now; the relays,
   * whose ends it has closed, go after. Ended the other way round, the
   * clients would only see their connections close later, on their own
   * thread, after the loop has stopped. */
  if (server)
    close_everything(server);
  listener.reset();
  g_clear_object(&server);
  g_clear_object(&auth);
}
