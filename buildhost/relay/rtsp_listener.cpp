// SPDX-License-Identifier: MIT
#include "rtsp_listener.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include "attached_source.h"
#include "loopback_pair.h"
#include "report.h"

using namespace wsptzmd_host;

namespace {

/* Connections taken at one wake-up, so that a flood of them does not
 * keep the loop from the clients it has. */
constexpr int ACCEPTS_AT_ONCE = 32;
/* How long accepting rests after a failure (no descriptor left). */
constexpr guint ACCEPT_PAUSE_MS = 100;
/* Descriptors left for the server's own use (its sockets for UDP, files),
 * and the most connections relayed whatever the limit. */
constexpr guint DESCRIPTORS_KEPT = 64;
constexpr guint CONNECTIONS_MAX = 20000;
/* How often idle connections are looked for, and how long a connection
 * with a session is let be before it is looked at again. */
constexpr guint IDLE_CHECK_MS = 1000;
constexpr gint64 SESSION_RECHECK_US = 10 * G_TIME_SPAN_SECOND;

void no_delay(GSocket *socket)
{
  g_socket_set_option(socket, IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
}

/* A relayed client takes three descriptors (its connection and both ends
 * of the loopback one): the process may have as many as its hard limit
 * allows, not only the customary soft 1024. Returns the connections that
 * fit in what it may have. */
guint allow_every_descriptor()
{
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 1024 / 3;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      limit.rlim_cur = soft;
  }
  const rlim_t usable = limit.rlim_cur > 2 * DESCRIPTORS_KEPT ? limit.rlim_cur - DESCRIPTORS_KEPT
                                                              : limit.rlim_cur / 2;
  return static_cast<guint>(std::min<rlim_t>(usable / 3, CONNECTIONS_MAX));
}

char *address_of(GSocketAddress *address)
{
  return g_inet_address_to_string(
      g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address)));
}

GQuark output_quark()
{
  static const GQuark quark = g_quark_from_static_string("wsptzmd-client-output");
  return quark;
}

/*
 * A send function tells the stream's transport that its data has gone,
 * as gst-rtsp-server's own does: the stream's sending thread takes one
 * packet list per wake-up, its report channel's first, and a report that
 * came in beside a document would otherwise leave that document in its
 * sink, which then blocks the whole pipeline (every client, over either
 * transport) until a document comes that cannot come. The data of one
 * call is on one channel. The output queues what the socket does not take
 * at once, so the data has gone as far as this function is concerned.
 */
void told_sent(GstRTSPClient *client, GstRTSPMessage *messages, guint count)
{
  for (guint i = 0; i < count; ++i) {
    guint8 channel = 0;
    if (gst_rtsp_message_get_type(&messages[i]) != GST_RTSP_MESSAGE_DATA ||
        gst_rtsp_message_parse_data(&messages[i], &channel) != GST_RTSP_OK)
      continue;
    if (GstRTSPStreamTransport *transport = gst_rtsp_client_get_stream_transport(client, channel))
      gst_rtsp_stream_transport_message_sent(transport);
    return;
  }
}

/* The client object writes to the client's own socket, not back through
 * the relay's loopback connection. gst-rtsp-server 1.22 calls this
 * function with the data of the other kind of send function, so the
 * output is found on the client: the reference that the send function
 * holds keeps it there for as long as the function is set. */
gboolean send_to_client(GstRTSPClient *client, GstRTSPMessage *messages, guint count, gboolean,
                        gpointer)
{
  auto *output = static_cast<client_output *>(g_object_get_qdata(G_OBJECT(client), output_quark()));
  if (!output || !output->send(messages, count))
    return FALSE;
  told_sent(client, messages, count);
  return TRUE;
}

} // namespace

rtsp_listener::rtsp_listener(GstRTSPServer *rtsp_server, guint limit)
    : server(GST_RTSP_SERVER(g_object_ref(rtsp_server))), body_limit(limit)
{
}

void rtsp_listener::weak_ref_free::operator()(GWeakRef *ref) const
{
  g_weak_ref_clear(ref);
  g_free(ref);
}

rtsp_listener::~rtsp_listener()
{
  stop();
  g_object_unref(server);
}

bool rtsp_listener::start(GError **error)
{
  most_connections = std::max(allow_every_descriptor(), 1u);
  reserved = std::min(RESERVED, most_connections / 4);
  socket = gst_rtsp_server_create_socket(server, nullptr, error);
  if (!socket)
    return false;
  g_socket_set_blocking(socket, FALSE);
  GSocketAddress *address = g_socket_get_local_address(socket, nullptr);
  bound_port = address ? port_of(address) : 0;
  if (address)
    g_object_unref(address);
  connected_handler =
      g_signal_connect(server, "client-connected", G_CALLBACK(on_client_connected), this);
  watch_incoming();
  idle_check = g_timeout_source_new(IDLE_CHECK_MS);
  g_source_set_callback(idle_check, on_idle_check, this, nullptr);
  g_source_attach(idle_check, g_main_context_get_thread_default());
  return true;
}

void rtsp_listener::stop()
{
  for (GSource **source : {&incoming, &pause, &idle_check})
    clear_source(source);
  if (socket) {
    g_socket_close(socket, nullptr);
    g_clear_object(&socket);
  }
  if (connected_handler) {
    g_signal_handler_disconnect(server, connected_handler);
    connected_handler = 0;
  }
  relays.clear();
  per_address.clear();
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
  return G_SOURCE_CONTINUE;
}

gboolean rtsp_listener::on_pause_over(gpointer data)
{
  auto *self = static_cast<rtsp_listener *>(data);
  g_clear_pointer(&self->pause, g_source_unref);
  self->watch_incoming();
  return G_SOURCE_REMOVE;
}

void rtsp_listener::accept_waiting()
{
  for (int i = 0; i < ACCEPTS_AT_ONCE; ++i) {
    GError *error = nullptr;
    GSocket *outside = g_socket_accept(socket, nullptr, &error);
    if (outside) {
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
  clear_source(&incoming);
  pause = g_timeout_source_new(ACCEPT_PAUSE_MS);
  g_source_set_callback(pause, on_pause_over, this, nullptr);
  g_source_attach(pause, g_main_context_get_thread_default());
}

bool rtsp_listener::relay(GSocket *outside)
{
  GSocketAddress *peer = g_socket_get_remote_address(outside, nullptr);
  GSocketAddress *local = g_socket_get_local_address(outside, nullptr);
  GSocket *ours = nullptr, *theirs = nullptr;
  GError *error = nullptr;
  bool admitted = false;
  if (peer && G_IS_INET_SOCKET_ADDRESS(peer)) {
    char *peer_ip = address_of(peer);
    admitted = admits(peer_ip);
    /* Said once until a connection is relayed again, as when out of
     * descriptors. */
    if (!admitted && !accept_failing)
      report("cannot take a connection: %s holds %u of the %zu places taken, of %u", peer_ip,
             held_by(peer_ip), relays.size(), most_connections);
    accept_failing = accept_failing || !admitted;
    g_free(peer_ip);
  }
  if (!admitted || !local ||
      (!loopback_pair(g_socket_get_family(outside), &ours, &theirs, nullptr) &&
       !loopback_pair(G_SOCKET_FAMILY_IPV4, &ours, &theirs, &error))) {
    g_socket_close(outside, nullptr);
    g_object_unref(outside);
    g_clear_object(&peer);
    g_clear_object(&local);
    if (!error) /* the client had gone, or may have no more */
      return true;
    rest("cannot take a connection", error);
    g_error_free(error);
    return false;
  }
  no_delay(outside);
  no_delay(ours);
  no_delay(theirs);
  auto relay = std::make_unique<connection_relay>(outside, ours, body_limit, &tunnels,
                                                  on_relay_closed, this);

  char *peer_ip = address_of(peer);
  char *local_ip = address_of(local);
  handing_over_address = local_ip;
  const gboolean taken = gst_rtsp_server_transfer_connection(
      server, theirs, peer_ip, static_cast<gint>(port_of(peer)), nullptr);
  handing_over_address = nullptr;
  GstRTSPClient *client = handed_over;
  handed_over = nullptr;
  const std::string address = peer_ip;
  g_free(local_ip);
  g_free(peer_ip);
  g_object_unref(peer);
  g_object_unref(local);
  if (!taken || !client) {
    g_clear_object(&client);
    return true;
  }
  /* Set once the server has attached the client, which sets its own;
   * nothing is sent before the relay begins. */
  g_object_set_qdata(G_OBJECT(client), output_quark(), relay->output());
  gst_rtsp_client_set_send_messages_func(client, send_to_client, relay->output()->ref(),
                                         client_output::unref);
  std::unique_ptr<GWeakRef, weak_ref_free> weak(g_new(GWeakRef, 1));
  g_weak_ref_init(weak.get(), client);
  g_object_unref(client);
  connection_relay *begun = relay.get();
  relays.emplace(begun, held{std::move(relay), address, std::move(weak), 0});
  ++per_address[address];
  accept_failing = false;
  begun->begin();
  return true;
}

guint rtsp_listener::held_by(const std::string &address) const
{
  const auto found = per_address.find(address);
  return found == per_address.end() ? 0 : found->second;
}

bool rtsp_listener::admits(const std::string &address) const
{
  const guint holds = held_by(address);
  const gsize total = relays.size();
  if (total >= most_connections || holds >= CONNECTIONS_PER_ADDRESS)
    return false;
  return total + reserved < most_connections || holds < FEW_CONNECTIONS;
}

void rtsp_listener::forget(connection_relay *relay)
{
  const auto found = relays.find(relay);
  if (found == relays.end())
    return;
  const auto count = per_address.find(found->second.address);
  if (count != per_address.end() && --count->second == 0)
    per_address.erase(count);
  relays.erase(found);
}

void rtsp_listener::on_relay_closed(connection_relay *relay, gpointer data)
{
  static_cast<rtsp_listener *>(data)->forget(relay);
}

void rtsp_listener::on_client_connected(GstRTSPServer *, GstRTSPClient *client, gpointer data)
{
  auto *self = static_cast<rtsp_listener *>(data);
  if (!self->handing_over_address)
    return;
  g_object_set_data_full(G_OBJECT(client), CLIENT_LOCAL_ADDRESS,
                         g_strdup(self->handing_over_address), g_free);
  g_set_object(&self->handed_over, client);
}

bool rtsp_listener::has_session(connection_relay *relay) const
{
  std::vector<connection_relay *> holders = relay->tunnel_gets();
  holders.push_back(relay);
  for (connection_relay *holder : holders) {
    const auto found = relays.find(holder);
    if (found == relays.end())
      continue;
    auto *client = static_cast<GstRTSPClient *>(g_weak_ref_get(found->second.client.get()));
    if (!client)
      continue;
    GList *sessions = gst_rtsp_client_session_filter(client, nullptr, nullptr);
    const bool any = sessions != nullptr;
    g_list_free_full(sessions, g_object_unref);
    g_object_unref(client);
    if (any)
      return true;
  }
  return false;
}

void rtsp_listener::close_idle()
{
  const gint64 now = g_get_monotonic_time();
  const gint64 since = now - IDLE_SECONDS * G_TIME_SPAN_SECOND;
  std::vector<connection_relay *> idle;
  for (auto &[relay, record] : relays) {
    if (relay->last_active() > since || record.next_check > now)
      continue;
    if (has_session(relay))
      record.next_check = now + SESSION_RECHECK_US;
    else
      idle.push_back(relay);
  }
  for (connection_relay *relay : idle)
    forget(relay);
}

gboolean rtsp_listener::on_idle_check(gpointer data)
{
  static_cast<rtsp_listener *>(data)->close_idle();
  return G_SOURCE_CONTINUE;
}
