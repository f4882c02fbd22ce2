// SPDX-License-Identifier: MIT
#include "onvif_server.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "onvif_dispatcher.h"

using namespace wsptzmd_host;

namespace {

// Serves ONVIF requests over HTTP on one numeric address and passes the body of a POST to the
// dispatcher. The socket service accepts a connection, records it under a deadline and hands it to
// libsoup; an early handler then checks the declared body size before the main handler gathers the
// request's facts and dispatches it. The reply is written at once, or the message is paused and
// held until a deferred reply, the client or the shutdown ends it. Connection records and held
// requests sit in two maps of the server, and its timers and watches run on the main context it
// was created on.
constexpr const char *DIGEST_REALM = "wsptzmd-camera";
constexpr const char *PATHS[] = {"/onvif/device_service", "/onvif/media_service",
                                 "/onvif/ptz_service", "/onvif/events_service",
                                 "/onvif/subscription"};

struct connection_record;

/* A request whose reply comes later, and a watch on its client, which
 * libsoup no longer reads while the request is held. */
struct held_request {
  // The server and message pointers are borrowed. The entry leaves the map on the message's
  // "disconnected" signal, so the message pointer is not used past that point.
  onvif_server *server;
  SoupServerMessage *message;
  std::shared_ptr<onvif_deferred_reply> deferred;
  // An owned reference, or null when no connection record matched the request; such a request is
  // held without a watch.
  GSource *watch = nullptr;
};

} // namespace

struct onvif_server {
  onvif_server(onvif_backend *backend, const std::vector<credential> &given,
               const onvif_server_limits &l)
      : dispatcher(backend, given), users(given), limits(l)
  {
  }

  onvif_dispatcher dispatcher;
  std::vector<credential> users;
  onvif_server_limits limits;
  SoupServer *soup = nullptr;
  SoupAuthDomain *digest = nullptr;
  GSocketService *service = nullptr;
  // Taken with a reference at construction, so the thread that starts the server decides where
  // deadlines and client watches are dispatched.
  GMainContext *context = g_main_context_ref_thread_default();
  guint port = 0;
  /* The open connections by their socket, each with its deadline. */
  std::unordered_map<GSocket *, connection_record *> connections;
  /* The requests whose reply comes later, by their message. */
  std::unordered_map<SoupServerMessage *, std::unique_ptr<held_request>> held;
};

namespace {

// Lives from accept until its connection is finalized, libsoup refuses it, or the server is freed.
// The weak reference on the connection points here, so it has to be removed before a record is
// deleted by any other way than connection_gone.
struct connection_record {
  onvif_server *server;
  GSocketConnection *connection; /* weak: libsoup owns it */
  GSocket *socket;
  GSource *deadline = nullptr; /* on the server's context */
};

void cancel_deadline(connection_record *record)
{
  if (record->deadline) {
    // Destroying detaches the timer from the context, which drops the context's reference; the
    // unref drops the record's own. Both are needed to free it.
    g_source_destroy(record->deadline);
    g_source_unref(record->deadline);
    record->deadline = nullptr;
  }
}

void forget(connection_record *record)
{
  cancel_deadline(record);
  record->server->connections.erase(record->socket);
  delete record;
}

/* The connection is gone (libsoup released it). */
void connection_gone(gpointer data, GObject *)
{
  forget(static_cast<connection_record *>(data));
}

gboolean deadline_passed(gpointer data)
{
  auto *record = static_cast<connection_record *>(data);
  // Cleared before the shutdown, because connection_gone will later call cancel_deadline on this
  // record and must not release the same source again. Returning G_SOURCE_REMOVE detaches it from
  // the context.
  g_source_unref(record->deadline);
  record->deadline = nullptr;
  /* Shutting the socket down makes libsoup see the client leave and
   * release the connection the way it always does. */
  g_socket_shutdown(record->socket, TRUE, TRUE, nullptr);
  return G_SOURCE_REMOVE;
}

void arm_deadline(connection_record *record, guint extra_ms = 0)
{
  // Arming replaces the earlier deadline, so a record has at most one timer and the time counts
  // from this call, not from the accept.
  cancel_deadline(record);
  record->deadline = g_timeout_source_new(record->server->limits.request_timeout_ms + extra_ms);
  g_source_set_callback(record->deadline, deadline_passed, record, nullptr);
  g_source_attach(record->deadline, record->server->context);
}

gboolean incoming(GSocketService *, GSocketConnection *connection, GObject *, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  // The new connection is not in the map yet, so with a limit of 4 the fifth simultaneous one is
  // closed at once. TRUE tells the service that the signal has been handled.
  if (server->connections.size() >= server->limits.max_connections) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  GSocketAddress *local = g_socket_connection_get_local_address(connection, nullptr);
  GSocketAddress *remote = g_socket_connection_get_remote_address(connection, nullptr);
  GError *error = nullptr;
  /* Known before libsoup takes it: libsoup may answer a request that has
   * arrived already before it returns. */
  auto *record =
      new connection_record{server, connection, g_socket_connection_get_socket(connection)};
  server->connections[record->socket] = record;
  g_object_weak_ref(G_OBJECT(connection), connection_gone, record);
  arm_deadline(record);
  if (!local || !remote ||
      !soup_server_accept_iostream(server->soup, G_IO_STREAM(connection), local, remote, &error)) {
    g_clear_error(&error);
    // The weak reference goes first: forget deletes the record, and connection_gone would
    // otherwise be called with the dangling pointer when the connection is finalized.
    g_object_weak_unref(G_OBJECT(connection), connection_gone, record);
    forget(record);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  }
  g_clear_object(&local);
  g_clear_object(&remote);
  return TRUE;
}

/* One request a connection: libsoup cannot keep a connection it was
 * handed open after its first answer, and the connection's deadline then
 * bounds the whole exchange. */
void plain_answer(SoupServerMessage *message, guint status)
{
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC,
                                   nullptr, 0);
}

void stream_closed(GObject *stream, GAsyncResult *result, gpointer)
{
  g_io_stream_close_finish(G_IO_STREAM(stream), result, nullptr);
  g_object_unref(stream);
}

void refusal_written(GObject *output, GAsyncResult *result, gpointer data)
{
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(output), result, nullptr, nullptr);
  // Closes whether or not the write succeeded. The stream reference taken over in refuse_unread is
  // handed on to stream_closed, which drops it.
  g_io_stream_close_async(G_IO_STREAM(data), G_PRIORITY_DEFAULT, nullptr, stream_closed, nullptr);
}

/* Answers `status_line` and closes the connection without reading what
 * the client sends after the headers: libsoup would read the whole body
 * first. */
void refuse_unread(SoupServerMessage *message, const char *status_line)
{
  // Takes the connection away from libsoup, so from here on this code owns the stream and has to
  // close and release it. With no connection to take there is nothing to answer.
  GIOStream *stream = soup_server_message_steal_connection(message);
  if (!stream)
    return;
  static constexpr const char *TAIL = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  char *text = g_strconcat("HTTP/1.1 ", status_line, TAIL, nullptr);
  // The GBytes takes over `text`, so the string is not freed separately.
  GBytes *bytes = g_bytes_new_take(text, std::strlen(text));
  gsize length = 0;
  const void *data = g_bytes_get_data(bytes, &length);
  /* The bytes live as long as the write: tied to the stream. */
  g_object_set_data_full(G_OBJECT(stream), "wsptzmd-refusal", bytes,
                         reinterpret_cast<GDestroyNotify>(g_bytes_unref));
  g_output_stream_write_all_async(g_io_stream_get_output_stream(stream), data, length,
                                  G_PRIORITY_DEFAULT, nullptr, refusal_written, stream);
}

/* Before the body is read: a body too large or of unknown length (which
 * could grow without end) is refused unread. */
void early_handler(SoupServer *, SoupServerMessage *message, const char *, GHashTable *,
                   gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  SoupMessageHeaders *headers = soup_server_message_get_request_headers(message);
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  // A body of exactly the limit passes: with max_body_bytes at 1000, a Content-Length of 1000 goes
  // on to the handler and 1001 gets the 413. A request that declares no body at all passes both
  // tests.
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<guint64>(soup_message_headers_get_content_length(headers)) >
          server->limits.max_body_bytes)
    refuse_unread(message, "413 Payload Too Large");
  else if (encoding != SOUP_ENCODING_CONTENT_LENGTH && encoding != SOUP_ENCODING_NONE)
    refuse_unread(message, "411 Length Required");
}

// Gives the address and port the client connected to, in the form of a Host header. IPv6 text is
// put in brackets to keep its colons apart from the one before the port; an address that is not an
// IP socket address gives an empty string.
std::string local_host(SoupServerMessage *message)
{
  GSocketAddress *address = soup_server_message_get_local_address(message);
  if (!G_IS_INET_SOCKET_ADDRESS(address))
    return "";
  GInetSocketAddress *inet = G_INET_SOCKET_ADDRESS(address);
  GInetAddress *ip = g_inet_socket_address_get_address(inet);
  char *text = g_inet_address_to_string(ip);
  std::string out = g_inet_address_get_family(ip) == G_SOCKET_FAMILY_IPV6
                        ? std::string("[") + text + "]"
                        : std::string(text);
  g_free(text);
  return out + ":" + std::to_string(g_inet_socket_address_get_port(inet));
}

// Used for immediate and for deferred replies. The body is copied because `reply` belongs to the
// caller and may be gone before libsoup has sent it. A challenge needs the digest domain, which
// exists only when users were given.
void write_reply(onvif_server *server, SoupServerMessage *message, const onvif_reply &reply)
{
  if (reply.digest_challenge && server->digest)
    soup_auth_domain_challenge(server->digest, message);
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
  soup_server_message_set_status(message, reply.http_status, nullptr);
  soup_server_message_set_response(message, reply.content_type.c_str(), SOUP_MEMORY_COPY,
                                   reply.body.data(), reply.body.size());
}

void held_disconnected(SoupServerMessage *message, gpointer data);

/* The held request of `message`, no longer held or watched. */
std::unique_ptr<held_request> release(onvif_server *server, SoupServerMessage *message)
{
  const auto found = server->held.find(message);
  if (found == server->held.end())
    return nullptr;
  std::unique_ptr<held_request> held = std::move(found->second);
  server->held.erase(found);
  // Without this, a client that disconnects while an already released request is being answered
  // would still call held_disconnected.
  g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(held_disconnected),
                                       server);
  if (held->watch) {
    g_source_destroy(held->watch);
    g_source_unref(held->watch);
  }
  return held;
}

/* The client left a held request: its reply will never be written. */
void held_disconnected(SoupServerMessage *message, gpointer data)
{
  const std::unique_ptr<held_request> held = release(static_cast<onvif_server *>(data), message);
  if (held)
    held->deferred->cancel();
}

/* The client of a held request closed its side, or sent more than its
 * one request: the request ends without a reply, and with it the
 * connection. */
gboolean client_stirred(GSocket *socket, GIOCondition, gpointer data)
{
  auto *watched = static_cast<held_request *>(data);
  SoupServerMessage *message = watched->message;
  // Not null here, since the watch exists only as long as the map entry. This destroys the very
  // source being dispatched, which GLib allows, and `watched` stays valid only until `held` goes
  // out of scope.
  const std::unique_ptr<held_request> held = release(watched->server, message);
  held->deferred->cancel();
  // Shut down before the message resumes, so the status set below does not reach the client;
  // unpausing lets libsoup go on, find the socket closed and finish the message.
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  plain_answer(message, SOUP_STATUS_INTERNAL_SERVER_ERROR);
  soup_server_message_unpause(message);
  return G_SOURCE_REMOVE;
}

// The port has to match too, since several clients, or several connections of one client, can
// share an IP address.
bool same_address(GSocketAddress *a, GSocketAddress *b)
{
  if (!G_IS_INET_SOCKET_ADDRESS(a) || !G_IS_INET_SOCKET_ADDRESS(b))
    return false;
  GInetSocketAddress *x = G_INET_SOCKET_ADDRESS(a), *y = G_INET_SOCKET_ADDRESS(b);
  return g_inet_socket_address_get_port(x) == g_inet_socket_address_get_port(y) &&
         g_inet_address_equal(g_inet_socket_address_get_address(x),
                              g_inet_socket_address_get_address(y));
}

/* The connection of a request: libsoup, handed the stream, knows no
 * socket, so by the client's address. */
connection_record *record_of(onvif_server *server, SoupServerMessage *message)
{
  GSocketAddress *client = soup_server_message_get_remote_address(message);
  for (auto &entry : server->connections) {
    // The call returns a new reference, hence the clear on each round, before a match can leave
    // the loop.
    GSocketAddress *remote =
        g_socket_connection_get_remote_address(entry.second->connection, nullptr);
    const bool same = remote && same_address(remote, client);
    g_clear_object(&remote);
    if (same)
      return entry.second;
  }
  return nullptr;
}

/* Holds the request until its reply comes, with the connection's deadline
 * moved on by the longest wait. */
void hold(onvif_server *server, SoupServerMessage *message,
          const std::shared_ptr<onvif_deferred_reply> &deferred)
{
  connection_record *record = record_of(server, message);
  // The full request timeout starts again with the wait on top: a timeout of 10000 ms and a wait
  // of 60000 ms give 70000 ms from now.
  if (record)
    arm_deadline(record, deferred->wait_ms());
  GSocket *socket = record ? record->socket : nullptr;
  auto held = std::make_unique<held_request>(held_request{server, message, deferred});
  if (socket) {
    held->watch =
        g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    // The raw pointer stays good when `held` is moved into the map, because the move passes on
    // ownership and leaves the object where it is on the heap.
    g_source_set_callback(held->watch, G_SOURCE_FUNC(client_stirred), held.get(), nullptr);
    g_source_attach(held->watch, server->context);
  }
  server->held[message] = std::move(held);
  g_signal_connect(message, "disconnected", G_CALLBACK(held_disconnected), server);
  soup_server_message_pause(message);
  // Started last: a reply that came during this call would already find the entry to release and a
  // paused message to resume.
  deferred->start([server, message](onvif_reply reply) {
    // Null when the client left first; the message may then no longer be used, and the reply is
    // dropped.
    if (!release(server, message))
      return;
    write_reply(server, message, reply);
    soup_server_message_unpause(message);
  });
}

void handler(SoupServer *, SoupServerMessage *message, const char *path, GHashTable *,
             gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  if (std::strcmp(soup_server_message_get_method(message), SOUP_METHOD_POST) != 0) {
    plain_answer(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                 "POST");
    return;
  }
  SoupMessageHeaders *headers = soup_server_message_get_request_headers(message);
  onvif_request_facts facts;
  facts.path = path ? path : "";
  const char *host = soup_message_headers_get_one(headers, "Host");
  facts.host = host ? host : "";
  facts.local = local_host(message);
  facts.now_us = g_get_real_time();
  // Credentials that fail do not end the request here. http_user simply stays unset, and the
  // dispatcher's reply says whether to challenge.
  if (server->digest && soup_message_headers_get_one(headers, "Authorization")) {
    char *user = soup_auth_domain_accepts(server->digest, message);
    if (user)
      facts.http_user = user;
    g_free(user);
  }
  SoupMessageBody *body = soup_server_message_get_request_body(message);
  GBytes *bytes = soup_message_body_flatten(body);
  gsize length = 0;
  const char *text = static_cast<const char *>(g_bytes_get_data(bytes, &length));
  // An empty body may have null data, so the dispatcher gets "" with length 0. The text is valid
  // only during this call, as the bytes are released right after it, even if the reply is
  // deferred.
  const onvif_reply reply = server->dispatcher.dispatch(text ? text : "", length, facts);
  g_bytes_unref(bytes);
  if (reply.deferred)
    hold(server, message, reply.deferred);
  else
    write_reply(server, message, reply);
}

char *digest_password(SoupAuthDomain *domain, SoupServerMessage *, const char *user, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  // The first entry with the name wins if there are duplicates. An unknown user gives null, which
  // makes libsoup reject the credentials.
  for (const credential &c : server->users)
    if (c.user == user)
      return soup_auth_domain_digest_encode_password(user, soup_auth_domain_get_realm(domain),
                                                     c.password.c_str());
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
  // A failed check returns null without setting `error`, unlike the failures further down. It also
  // guarantees that the cast of the port to 16 bits loses nothing.
  g_return_val_if_fail(backend && address && port <= 65535, nullptr);
  GInetAddress *ip = g_inet_address_new_from_string(address);
  if (!ip) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a numeric IP address: %s",
                address);
    return nullptr;
  }
  auto *server = new onvif_server(backend, users, limits);
  server->soup = soup_server_new("server-header", "wsptzmd-camera", nullptr);
  if (!users.empty()) {
    // The domain is not added to the soup server, so libsoup does not demand authentication by
    // itself; handler and write_reply call on it when needed.
    server->digest = soup_auth_domain_digest_new("realm", DIGEST_REALM, nullptr);
    soup_auth_domain_digest_set_auth_callback(server->digest, digest_password, server, nullptr);
  }
  for (const char *path : PATHS) {
    soup_server_add_early_handler(server->soup, path, early_handler, server, nullptr);
    soup_server_add_handler(server->soup, path, handler, server, nullptr);
  }

  server->service = g_socket_service_new();
  GSocketAddress *wanted = g_inet_socket_address_new(ip, static_cast<guint16>(port));
  GSocketAddress *effective = nullptr;
  // Port 0 lets the system choose a free one, which is why the port is read back from `effective`
  // instead of being copied from the argument.
  const gboolean listening = g_socket_listener_add_address(
      G_SOCKET_LISTENER(server->service), wanted, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
      nullptr, &effective, error);
  g_object_unref(wanted);
  g_object_unref(ip);
  if (!listening) {
    // Copes with a half-built server; `error` was already set by the listener.
    onvif_server_free(server);
    return nullptr;
  }
  server->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  g_signal_connect(server->service, "incoming", G_CALLBACK(incoming), server);
  g_socket_service_start(server->service);
  return server;
}

guint onvif_server_port(const onvif_server *server)
{
  g_return_val_if_fail(server, 0);
  return server->port;
}

void onvif_server_free(onvif_server *server)
{
  if (!server)
    return;
  if (server->service) {
    // New connections are stopped first, so neither map can gain entries from them while both are
    // emptied.
    g_socket_service_stop(server->service);
    g_socket_listener_close(G_SOCKET_LISTENER(server->service));
    g_signal_handlers_disconnect_by_data(server->service, server);
    g_object_unref(server->service);
  }
  /* Held requests end with their connections: no reply is written. */
  while (!server->held.empty())
    release(server, server->held.begin()->first)->deferred->cancel();
  /* The records go with their connections, which the server closes. */
  for (auto &entry : server->connections) {
    connection_record *record = entry.second;
    cancel_deadline(record);
    // Done by hand instead of through forget, which would erase from the map under this loop. The
    // weak reference must go before soup_server_disconnect closes the connections, or
    // connection_gone would get a deleted record.
    g_object_weak_unref(G_OBJECT(record->connection), connection_gone, record);
    delete record;
  }
  server->connections.clear();
  if (server->soup) {
    g_signal_handlers_disconnect_by_data(server->soup, server);
    soup_server_disconnect(server->soup);
    g_object_unref(server->soup);
  }
  g_clear_object(&server->digest);
  for (credential &c : server->users)
    explicit_bzero(&c.password[0], c.password.size());
  g_main_context_unref(server->context);
  delete server;
}
