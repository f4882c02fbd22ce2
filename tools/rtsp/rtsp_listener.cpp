// SPDX-License-Identifier: MIT
#include "rtsp_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include "loopback_pair.h"
#include "report.h"

using namespace wsptzmd_host;

namespace {

/* Connections taken at one wake-up, so that a flood of them does not
 * keep the loop from the clients it has. */
constexpr int ACCEPTS_AT_ONCE = 32;
/* How long accepting rests after a failure (no descriptor left). */
constexpr guint ACCEPT_PAUSE_MS = 100;

// Turns Nagle's algorithm off, so that a small RTSP message isn't held back until the previous one
// is acknowledged. It matters on all three sockets of a client, since each byte crosses two TCP
// connections. A failure is ignored: the connection still works, only with more delay.
void no_delay(GSocket *socket)
{
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
}

/* A relayed client takes three descriptors (its connection and both ends
 * of the loopback one): the process may have as many as its hard limit
 * allows, not only the customary soft 1024. */
void allow_every_descriptor()
{
  struct rlimit limit;
  // Raising the soft limit as far as the hard one needs no privilege. If either call fails, the
  // old limit simply stays in force.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

} // namespace

rtsp_listener::rtsp_listener(GstRTSPServer *rtsp_server, guint limit)
    : server(GST_RTSP_SERVER(g_object_ref(rtsp_server))), body_limit(limit)
{
}

rtsp_listener::~rtsp_listener()
{
  // Must come before the unref: stop() still disconnects the signal handler from `server`.
  stop();
  g_object_unref(server);
}

bool rtsp_listener::start(GError **error)
{
  allow_every_descriptor();
  socket = gst_rtsp_server_create_socket(server, nullptr, error);
  if (!socket)
    return false;
  // accept_waiting() counts on this: with the backlog empty, accept returns WOULD_BLOCK instead of
  // holding up the main loop.
  g_socket_set_blocking(socket, FALSE);
  GSocketAddress *address = g_socket_get_local_address(socket, nullptr);
  // Read back from the socket, so that port() gives the real number even where the system picked
  // it.
  bound_port = address ? port_of(address) : 0;
  if (address)
    g_object_unref(address);
  connected_handler =
      g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), this);
  watch_incoming();
  return true;
}

void rtsp_listener::stop()
{
  // At most one of the two is set: rest() swaps `incoming` for `pause`, on_pause_over() swaps
  // back. They go first, so that nothing is accepted during the teardown. Each member is cleared
  // as it is released, so a second stop() does nothing.
  for (GSource **source : {&incoming, &pause}) {
    if (*source) {
      g_source_destroy(*source);
      g_clear_pointer(source, g_source_unref);
    }
  }
  if (socket) {
    g_socket_close(socket, nullptr);
    g_clear_object(&socket);
  }
  // The handler carries `this`, and the server may outlive the listener.
  if (connected_handler) {
    g_signal_handler_disconnect(server, connected_handler);
    connected_handler = 0;
  }
  for (connection_relay *relay : relays)
    delete relay;
  relays.clear();
}

void rtsp_listener::watch_incoming()
{
  incoming = g_socket_create_source(socket, G_IO_IN, nullptr);
  g_source_set_callback(incoming, G_SOURCE_FUNC(on_incoming), this, nullptr);
  g_source_attach(incoming, g_main_context_get_thread_default());
}

gboolean rtsp_listener::on_incoming(GSocket *, GIOCondition, gpointer data)
{
  static_cast<rtsp_listener *>(data)->accept_waiting();
  // Also returned when rest() has just destroyed this source; a destroyed source does not come
  // back.
  return G_SOURCE_CONTINUE;
}

gboolean rtsp_listener::on_pause_over(gpointer data)
{
  auto *self = static_cast<rtsp_listener *>(data);
  // Drops only our reference; G_SOURCE_REMOVE below destroys the source itself. Clearing the
  // member keeps stop() from touching it later.
  g_clear_pointer(&self->pause, g_source_unref);
  self->watch_incoming();
  return G_SOURCE_REMOVE;
}

void rtsp_listener::accept_waiting()
{
  // What is left over keeps the socket readable: of 40 waiting connections, 32 are taken now and 8
  // at the next wake-up.
  for (int i = 0; i < ACCEPTS_AT_ONCE; ++i) {
    GError *error = nullptr;
    GSocket *outside = g_socket_accept(socket, nullptr, &error);
    if (outside) {
      // False means that rest() has already destroyed `incoming`. Going on could call rest() again
      // with no source to destroy.
      if (!relay(outside))
        return;
      continue;
    }
    const bool none_waiting = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    /* A connection that went before it was taken concerns only itself. */
    const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE) ||
                      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED);
    if (gone) {
      g_error_free(error);
      continue;
    }
    if (!none_waiting)
      rest("cannot accept a connection", error);
    g_error_free(error);
    return;
  }
}

void rtsp_listener::rest(const char *what, const GError *error)
{
  /* Reported once until a connection is relayed again; the connections
   * wait in the backlog meanwhile. */
  if (!accept_failing)
    report("%s: %s", what, error->message);
  accept_failing = true;
  // A listening socket with a connection waiting stays readable, so with the watch left on, the
  // loop would spin for as long as accepting fails. Needs `incoming` to be set.
  g_source_destroy(incoming);
  g_clear_pointer(&incoming, g_source_unref);
  pause = g_timeout_source_new(ACCEPT_PAUSE_MS);
  g_source_set_callback(pause, on_pause_over, this, nullptr);
  g_source_attach(pause, g_main_context_get_thread_default());
}

// Owns `outside` on every path: closed and released here if the setup fails, else passed to the
// relay. A client lost on the way still gives true, since false tells accept_waiting() that
// accepting now rests.
bool rtsp_listener::relay(GSocket *outside)
{
  GSocketAddress *peer = g_socket_get_remote_address(outside, nullptr);
  GSocketAddress *local = g_socket_get_local_address(outside, nullptr);
  GSocket *ours = nullptr, *theirs = nullptr;
  GError *error = nullptr;
  // The loopback pair is tried in the client's family first, then in IPv4. Only the second try
  // fills `error`, so it is set only when both failed; a missing address leaves it null.
  if (!peer || !local || !G_IS_INET_SOCKET_ADDRESS(peer) ||
      (!loopback_pair(g_socket_get_family(outside), &ours, &theirs, nullptr) &&
       !loopback_pair(G_SOCKET_FAMILY_IPV4, &ours, &theirs, &error))) {
    g_socket_close(outside, nullptr);
    g_object_unref(outside);
    g_clear_object(&peer);
    g_clear_object(&local);
    if (!error) /* the client had gone */
      return true;
    rest("cannot take a connection", error);
    g_error_free(error);
    return false;
  }
  no_delay(outside);
  no_delay(ours);
  no_delay(theirs);
  auto *relay = new connection_relay(outside, ours, body_limit, &tunnels, on_relay_closed, this);
  relays.insert(relay);

  GInetAddress *peer_address = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(peer));
  char *peer_ip = g_inet_address_to_string(peer_address);
  char *local_ip =
      g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(local)));
  // Valid only during the transfer, in which the server emits client-connected and
  // on_client_connected() copies the string. Reset afterwards, before the string is freed.
  handing_over_address = local_ip;
  // The server takes over `theirs`, so it is not released here. It is given the client's own
  // address and port, as the socket's peer is only our loopback end.
  const gboolean taken = gst_rtsp_server_transfer_connection(
      server, theirs, peer_ip, static_cast<gint>(port_of(peer)), nullptr);
  handing_over_address = nullptr;
  g_free(local_ip);
  g_free(peer_ip);
  g_object_unref(peer);
  g_object_unref(local);
  if (!taken) {
    // Out of the set before it is deleted, or stop() would delete it a second time.
    relays.erase(relay);
    delete relay;
    return true;
  }
  accept_failing = false;
  relay->begin();
  return true;
}

// Deletes the relay from within its own callback, so the relay must not touch its members after
// making this call.
void rtsp_listener::on_relay_closed(connection_relay *relay, gpointer data)
{
  auto *self = static_cast<rtsp_listener *>(data);
  self->relays.erase(relay);
  delete relay;
}

void rtsp_listener::on_client_connected(GstRTSPServer *, GstRTSPClient *client, gpointer data)
{
  auto *self = static_cast<rtsp_listener *>(data);
  // Null outside a hand-over, and the client then gets no address. The copy is freed along with
  // the client.
  if (self->handing_over_address)
    g_object_set_data_full(G_OBJECT(client), CLIENT_LOCAL_ADDRESS,
                           g_strdup(self->handing_over_address), g_free);
}
