// SPDX-License-Identifier: MIT
#include "onvif_server.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <libxml/parser.h>

#include "connection_guard.h"
#include "http_auth.h"
#include "onvif_http.h"
#include "snapshot_resource.h"

using namespace wsptzmd_host;

struct onvif_server {
  onvif_server(onvif_backend *served, const std::vector<credential> &users,
               const onvif_server_limits &l)
      : http(served, users, l.max_body_bytes, l.digest_nonce_lifetime_s),
        auth(http.digest_auth.get(), users), backend(served), limits(l)
  {
  }
  ~onvif_server()
  {
    g_clear_error(&error);
    g_clear_object(&address);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  onvif_server(const onvif_server &) = delete;
  onvif_server &operator=(const onvif_server &) = delete;

  onvif_http http;
  http_auth auth; /* the snapshot's: the services' Digest, and Basic where allowed */
  onvif_backend *backend;
  onvif_server_limits limits;
  GMainContext *context = g_main_context_new();
  GMainLoop *loop = g_main_loop_new(context, FALSE);
  GThread *thread = nullptr;
  /* Only on the server's thread: */
  SoupServer *soup = nullptr;
  GSocketService *service = nullptr;
  std::unique_ptr<connection_guard> guard;

  /* The start's outcome, handed from the server's thread (with the C++
   * library's lock, which ThreadSanitizer sees, as it does not GLib's). */
  std::mutex started_lock;
  std::condition_variable started_cond;
  bool started = false;
  GInetAddress *address = nullptr;
  guint port = 0;
  GError *error = nullptr;
};

namespace {

constexpr int LISTEN_BACKLOG = 512;

gboolean incoming(GSocketService *, GSocketConnection *connection, GObject *, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  g_autoptr(GSocketAddress) local = g_socket_connection_get_local_address(connection, nullptr);
  g_autoptr(GSocketAddress) remote = g_socket_connection_get_remote_address(connection, nullptr);
  g_autoptr(GError) error = nullptr;
  const bool served =
      local && remote && server->guard->admit(connection, remote) &&
      soup_server_accept_iostream(server->soup, G_IO_STREAM(connection), local, remote, &error);
  if (!served)
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

void snapshot_handler(SoupServer *, SoupServerMessage *message, const char *, GHashTable *,
                      gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  serve_snapshot(*server->backend, server->auth, message);
}

/* On the server's thread: the HTTP server, listening. */
bool listen(onvif_server *server, GError **error)
{
  server->soup = soup_server_new("server-header", "wsptzmd-camera", nullptr);
  server->http.add_handlers(server->soup);
  server->http.add_other_handler(server->soup, SNAPSHOT_PATH, snapshot_handler, server);
  connection_limits limits;
  limits.max_connections = server->limits.max_connections;
  limits.max_per_address = server->limits.max_per_address;
  limits.idle_ms = server->limits.idle_timeout_ms;
  limits.request_ms = server->limits.request_timeout_ms;
  server->guard = std::make_unique<connection_guard>(limits, server->context);
  server->guard->watch(server->soup);
  server->http.guard = server->guard.get();

  server->service = g_socket_service_new();
  /* GLib's backlog of 10 overflows while clients that are refused at once
   * reconnect by the thousand a second; a good client's connection would
   * then wait for its SYN to be sent again, a second later. */
  g_socket_listener_set_backlog(G_SOCKET_LISTENER(server->service), LISTEN_BACKLOG);
  g_autoptr(GSocketAddress) wanted =
      g_inet_socket_address_new(server->address, static_cast<guint16>(server->port));
  g_autoptr(GSocketAddress) effective = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(server->service), wanted,
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr,
                                     &effective, error))
    return false;
  server->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_signal_connect(server->service, "incoming", G_CALLBACK(incoming), server);
  g_socket_service_start(server->service);
  return true;
}

/* On the server's thread, after its loop: every connection closed. */
void close_everything(onvif_server *server)
{
  if (server->service) {
    g_socket_service_stop(server->service);
    g_socket_listener_close(G_SOCKET_LISTENER(server->service));
    g_signal_handlers_disconnect_by_data(server->service, server);
    g_clear_object(&server->service);
  }
  server->http.drop_held();
  if (server->soup)
    soup_server_disconnect(server->soup);
  /* The records go before their connections, which libsoup may release
   * later. */
  server->guard.reset();
  g_clear_object(&server->soup);
}

gpointer serve(gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  g_main_context_push_thread_default(server->context);
  GError *error = nullptr;
  const bool listening = listen(server, &error);
  {
    std::lock_guard<std::mutex> guard(server->started_lock);
    server->error = error;
    server->started = true;
  }
  server->started_cond.notify_one();
  if (listening)
    g_main_loop_run(server->loop);
  close_everything(server);
  g_main_context_pop_thread_default(server->context);
  return nullptr;
}

} // namespace

onvif_server *onvif_server_start(onvif_backend *backend, const char *address, guint port,
                                 const std::vector<credential> &users, GError **error)
{
  return onvif_server_start_with_limits(backend, address, port, users, onvif_server_limits(),
                                        error);
}

onvif_server *onvif_server_start_with_limits(onvif_backend *backend, const char *address,
                                             guint port, const std::vector<credential> &users,
                                             const onvif_server_limits &limits, GError **error)
{
  g_return_val_if_fail(backend && address && port <= 65535, nullptr);
  GInetAddress *ip = g_inet_address_new_from_string(address);
  if (!ip) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a numeric IP address: %s",
                address);
    return nullptr;
  }
  /* libxml2 sets up its globals on first use, which two threads parsing
   * for the first time at once would race on: the services' thread and
   * whatever else in the process reads XML. */
  xmlInitParser();
  auto server = std::make_unique<onvif_server>(backend, users, limits);
  server->address = ip;
  server->port = port;
  server->thread = g_thread_new("onvif-services", serve, server.get());
  {
    std::unique_lock<std::mutex> guard(server->started_lock);
    server->started_cond.wait(guard, [&server] { return server->started; });
  }
  if (server->error) {
    g_propagate_error(error, g_steal_pointer(&server->error));
    g_thread_join(server->thread);
    return nullptr;
  }
  /* The caller's from here to onvif_server_free. */
  return server.release();
}

void onvif_server_allow_basic(onvif_server *server, GInetAddressMask *mask)
{
  g_return_if_fail(server);
  server->auth.allow_basic(mask);
}

guint onvif_server_port(const onvif_server *server)
{
  g_return_val_if_fail(server, 0);
  return server->port;
}

void onvif_server_free(onvif_server *server)
{
  const std::unique_ptr<onvif_server> owned(server);
  if (!owned)
    return;
  g_main_context_invoke(
      server->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop *>(loop));
        return G_SOURCE_REMOVE;
      },
      server->loop);
  g_thread_join(server->thread);
}
