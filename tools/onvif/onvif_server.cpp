// SPDX-License-Identifier: MIT
#include "onvif_server.h"

#include <cstring>
#include <unordered_map>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "onvif_dispatcher.h"

namespace {

constexpr const char *DIGEST_REALM = "wsptzmd-camera";
constexpr const char *PATHS[] = {"/onvif/device_service", "/onvif/media_service",
                                 "/onvif/ptz_service"};

struct connection_record;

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
  guint port = 0;
  /* The open connections by their socket, each with its deadline. */
  std::unordered_map<GSocket *, connection_record *> connections;
};

namespace {

struct connection_record {
  onvif_server *server;
  GSocketConnection *connection; /* weak: libsoup owns it */
  GSocket *socket;
  guint deadline = 0;
};

void forget(connection_record *record)
{
  if (record->deadline)
    g_source_remove(record->deadline);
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
  record->deadline = 0;
  /* Shutting the socket down makes libsoup see the client leave and
   * release the connection the way it always does. */
  g_socket_shutdown(record->socket, TRUE, TRUE, nullptr);
  return G_SOURCE_REMOVE;
}

void arm_deadline(connection_record *record)
{
  if (record->deadline)
    g_source_remove(record->deadline);
  record->deadline =
      g_timeout_add(record->server->limits.request_timeout_ms, deadline_passed, record);
}

gboolean incoming(GSocketService *, GSocketConnection *connection, GObject *, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  if (server->connections.size() >= server->limits.max_connections) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  GSocketAddress *local = g_socket_connection_get_local_address(connection, nullptr);
  GSocketAddress *remote = g_socket_connection_get_remote_address(connection, nullptr);
  GError *error = nullptr;
  if (local && remote &&
      soup_server_accept_iostream(server->soup, G_IO_STREAM(connection), local, remote, &error)) {
    auto *record =
        new connection_record{server, connection, g_socket_connection_get_socket(connection)};
    server->connections[record->socket] = record;
    g_object_weak_ref(G_OBJECT(connection), connection_gone, record);
    arm_deadline(record);
  } else {
    g_clear_error(&error);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  }
  g_clear_object(&local);
  g_clear_object(&remote);
  return TRUE;
}

/* An answer ends one round: the connection gets a new deadline for the next. */
void request_finished(SoupServer *, SoupServerMessage *message, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  const auto found = server->connections.find(soup_server_message_get_socket(message));
  if (found != server->connections.end())
    arm_deadline(found->second);
}

void plain_answer(SoupServerMessage *message, guint status)
{
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC,
                                   nullptr, 0);
}

/* Before the body is read: too large a body is refused unread. */
void early_handler(SoupServer *, SoupServerMessage *message, const char *, GHashTable *,
                   gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  SoupMessageHeaders *headers = soup_server_message_get_request_headers(message);
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<guint64>(soup_message_headers_get_content_length(headers)) >
          server->limits.max_body_bytes) {
    plain_answer(message, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                                 "close");
  } else if (encoding != SOUP_ENCODING_CONTENT_LENGTH && encoding != SOUP_ENCODING_NONE) {
    /* A body of unknown length could grow without end. */
    plain_answer(message, SOUP_STATUS_LENGTH_REQUIRED);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                                 "close");
  }
}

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

void handler(SoupServer *, SoupServerMessage *message, const char *, GHashTable *, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
  if (soup_server_message_get_status(message) != 0)
    return; /* refused before the body */
  if (std::strcmp(soup_server_message_get_method(message), SOUP_METHOD_POST) != 0) {
    plain_answer(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow",
                                 "POST");
    return;
  }
  SoupMessageHeaders *headers = soup_server_message_get_request_headers(message);
  onvif_request_facts facts;
  const char *host = soup_message_headers_get_one(headers, "Host");
  facts.host = host && *host ? host : local_host(message);
  facts.now_us = g_get_real_time();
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
  const onvif_reply reply = server->dispatcher.dispatch(text ? text : "", length, facts);
  g_bytes_unref(bytes);

  if (reply.digest_challenge && server->digest)
    soup_auth_domain_challenge(server->digest, message);
  soup_server_message_set_status(message, reply.http_status, nullptr);
  soup_server_message_set_response(message, reply.content_type.c_str(), SOUP_MEMORY_COPY,
                                   reply.body.data(), reply.body.size());
  /* libsoup ends a connection it was handed as a stream after each answer:
   * say so, or a client that keeps connections alive (Node's HTTP agent)
   * sends its next request into a closed socket. */
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
}

char *digest_password(SoupAuthDomain *domain, SoupServerMessage *, const char *user, gpointer data)
{
  auto *server = static_cast<onvif_server *>(data);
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
    server->digest = soup_auth_domain_digest_new("realm", DIGEST_REALM, nullptr);
    soup_auth_domain_digest_set_auth_callback(server->digest, digest_password, server, nullptr);
  }
  for (const char *path : PATHS) {
    soup_server_add_early_handler(server->soup, path, early_handler, server, nullptr);
    soup_server_add_handler(server->soup, path, handler, server, nullptr);
  }
  g_signal_connect(server->soup, "request-finished", G_CALLBACK(request_finished), server);

  server->service = g_socket_service_new();
  GSocketAddress *wanted = g_inet_socket_address_new(ip, static_cast<guint16>(port));
  GSocketAddress *effective = nullptr;
  const gboolean listening = g_socket_listener_add_address(
      G_SOCKET_LISTENER(server->service), wanted, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
      nullptr, &effective, error);
  g_object_unref(wanted);
  g_object_unref(ip);
  if (!listening) {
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
    g_socket_service_stop(server->service);
    g_socket_listener_close(G_SOCKET_LISTENER(server->service));
    g_signal_handlers_disconnect_by_data(server->service, server);
    g_object_unref(server->service);
  }
  /* The records go with their connections, which the server closes. */
  for (auto &entry : server->connections) {
    connection_record *record = entry.second;
    if (record->deadline)
      g_source_remove(record->deadline);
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
  delete server;
}
