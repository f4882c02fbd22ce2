// SPDX-License-Identifier: MIT
#include "onvif_http.h"

#include <cstring>
#include <string>

#include "attached_source.h"
#include "http_digest_soup.h"
#include "soap_message.h"

using namespace wsptzmd_host;

namespace {

constexpr const char *DIGEST_REALM = "wsptzmd-camera";
constexpr const char *PATHS[] = {"/onvif/device_service", "/onvif/media_service",
                                 "/onvif/ptz_service", "/onvif/events_service",
                                 "/onvif/subscription"};

/* One request a connection: libsoup cannot keep a connection it was
 * handed open after its first answer, and the connection's deadlines then
 * bound the whole exchange. */
void answer(SoupServerMessage *message, guint status, const char *type, const std::string &body)
{
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void stream_closed(GObject *stream, GAsyncResult *result, gpointer)
{
  g_io_stream_close_finish(G_IO_STREAM(stream), result, nullptr);
  g_object_unref(stream);
}

void refusal_written(GObject *output, GAsyncResult *result, gpointer data)
{
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(output), result, nullptr, nullptr);
  g_io_stream_close_async(G_IO_STREAM(data), G_PRIORITY_DEFAULT, nullptr, stream_closed, nullptr);
}

/* Answers `status_line` and closes the connection without reading what
 * the client sends after the headers: libsoup would read the whole body
 * first. */
void refuse_unread(SoupServerMessage *message, const char *status_line)
{
  GIOStream *stream = soup_server_message_steal_connection(message);
  if (!stream)
    return;
  static constexpr const char *TAIL = "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  char *text = g_strconcat("HTTP/1.1 ", status_line, TAIL, nullptr);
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
  auto *http = static_cast<onvif_http *>(data);
  SoupMessageHeaders *headers = soup_server_message_get_request_headers(message);
  const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
  if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<guint64>(soup_message_headers_get_content_length(headers)) > http->max_body_bytes)
    refuse_unread(message, "413 Payload Too Large");
  else if (encoding != SOUP_ENCODING_CONTENT_LENGTH && encoding != SOUP_ENCODING_NONE)
    refuse_unread(message, "411 Length Required");
}

std::string local_host(SoupServerMessage *message)
{
  GSocketAddress *address = soup_server_message_get_local_address(message);
  if (!G_IS_INET_SOCKET_ADDRESS(address))
    return "";
  GInetSocketAddress *inet = G_INET_SOCKET_ADDRESS(address);
  GInetAddress *ip = g_inet_socket_address_get_address(inet);
  g_autofree char *text = g_inet_address_to_string(ip);
  std::string out = g_inet_address_get_family(ip) == G_SOCKET_FAMILY_IPV6
                        ? std::string("[") + text + "]"
                        : std::string(text);
  return out + ":" + std::to_string(g_inet_socket_address_get_port(inet));
}

/* A client's first request without credentials, as libcurl's Digest mode
 * sends it with an empty body, gets the challenge rather than a fault of
 * its body, so that it can try again with them. */
void challenge(http_digest &digest, SoupServerMessage *message, bool stale)
{
  const onvif::soap_version version = onvif::soap_version::v12;
  answer(message, SOUP_STATUS_UNAUTHORIZED, onvif::content_type(version),
         onvif::fault_envelope(
             version, onvif::sender_fault("NotAuthorized", nullptr, "Sender not Authorized")));
  http_digest_challenge(digest, message, stale);
}

/* An answer held back on purpose, and how it ends: sent when its timer
 * fires, or dropped with the timer when the client leaves first. */
struct delayed_answer {
  SoupServerMessage *message;
  GSource *timer;
  gulong disconnected;
};

void free_delayed(gpointer data)
{
  auto *d = static_cast<delayed_answer *>(data);
  g_object_unref(d->message);
  g_free(d);
}

gboolean send_delayed(gpointer data)
{
  auto *d = static_cast<delayed_answer *>(data);
  g_signal_handler_disconnect(d->message, d->disconnected);
  soup_server_message_unpause(d->message);
  return G_SOURCE_REMOVE;
}

void delayed_client_gone(SoupServerMessage *, gpointer data)
{
  auto *d = static_cast<delayed_answer *>(data);
  g_signal_handler_disconnect(d->message, d->disconnected);
  g_source_destroy(d->timer);
}

/* The answer goes out `delay_ms` later (a delay a tester planned), on
 * the server's own context; the request was read, so no deadline of the
 * connection's cuts the wait. `paused`: the message is paused already. */
void release_after(SoupServerMessage *message, guint delay_ms, bool paused)
{
  if (!delay_ms) {
    if (paused)
      soup_server_message_unpause(message);
    return;
  }
  if (!paused)
    soup_server_message_pause(message);
  auto *d = g_new0(delayed_answer, 1);
  d->message = SOUP_SERVER_MESSAGE(g_object_ref(message));
  g_autoptr(GSource) timer = g_timeout_source_new(delay_ms);
  d->timer = timer;
  g_source_set_callback(timer, send_delayed, d, free_delayed);
  d->disconnected = g_signal_connect(message, "disconnected", G_CALLBACK(delayed_client_gone), d);
  g_source_attach(timer, g_main_context_get_thread_default());
}

void write_reply(onvif_http *http, SoupServerMessage *message, const onvif_reply &reply,
                 digest_verdict verdict)
{
  answer(message, reply.http_status, reply.content_type.c_str(), reply.body);
  if (reply.digest_challenge && http->digest_auth)
    http_digest_challenge(*http->digest_auth, message, verdict == digest_verdict::stale);
}

void held_disconnected(SoupServerMessage *message, gpointer data);

/* The held request of `message`, no longer held or watched. */
std::unique_ptr<held_request> release(onvif_http *http, SoupServerMessage *message)
{
  const auto found = http->held.find(message);
  if (found == http->held.end())
    return nullptr;
  std::unique_ptr<held_request> held = std::move(found->second);
  http->held.erase(found);
  g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(held_disconnected),
                                       http);
  clear_source(&held->watch);
  return held;
}

/* The client left a held request: its reply will never be written. */
void held_disconnected(SoupServerMessage *message, gpointer data)
{
  const std::unique_ptr<held_request> held = release(static_cast<onvif_http *>(data), message);
  if (held)
    held->deferred->cancel();
}

/* The client of a held request closed its side, or sent more than its
 * one request (libsoup reads nothing while the request is held): the
 * request ends without a reply, and with it the connection. */
gboolean client_stirred(GSocket *socket, GIOCondition, gpointer data)
{
  auto *watched = static_cast<held_request *>(data);
  SoupServerMessage *message = watched->message;
  const std::unique_ptr<held_request> held = release(watched->http, message);
  held->deferred->cancel();
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  answer(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, "text/plain; charset=utf-8", "");
  soup_server_message_unpause(message);
  return G_SOURCE_REMOVE;
}

/* Holds the request until its reply comes; its request was read, so no
 * deadline of the connection's cuts the wait. */
void hold(onvif_http *http, SoupServerMessage *message,
          const std::shared_ptr<onvif_deferred_reply> &deferred, digest_verdict verdict)
{
  auto held = std::make_unique<held_request>(held_request{http, message, deferred});
  if (GSocket *socket = http->guard ? http->guard->socket_of(message) : nullptr) {
    held->watch =
        g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(held->watch, G_SOURCE_FUNC(client_stirred), held.get(), nullptr);
    g_source_attach(held->watch, g_main_context_get_thread_default());
  }
  http->held[message] = std::move(held);
  g_signal_connect(message, "disconnected", G_CALLBACK(held_disconnected), http);
  soup_server_message_pause(message);
  deferred->start([http, message, verdict](onvif_reply reply) {
    if (!release(http, message))
      return;
    write_reply(http, message, reply, verdict);
    release_after(message, reply.delay_ms, true);
  });
}

void handler(SoupServer *, SoupServerMessage *message, const char *path, GHashTable *,
             gpointer data)
{
  auto *http = static_cast<onvif_http *>(data);
  if (std::strcmp(soup_server_message_get_method(message), SOUP_METHOD_POST) != 0) {
    answer(message, SOUP_STATUS_METHOD_NOT_ALLOWED, "text/plain; charset=utf-8", "");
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
  digest_verdict verdict = digest_verdict::absent;
  if (http->digest_auth)
    verdict = http_digest_check(*http->digest_auth, message, &facts.http_user);
  SoupMessageBody *body = soup_server_message_get_request_body(message);
  if (http->digest_auth && verdict != digest_verdict::ok && body->length == 0) {
    challenge(*http->digest_auth, message, verdict == digest_verdict::stale);
    return;
  }
  g_autoptr(GBytes) bytes = soup_message_body_flatten(body);
  gsize length = 0;
  const char *text = static_cast<const char *>(g_bytes_get_data(bytes, &length));
  const onvif_reply reply = http->dispatcher.dispatch(text ? text : "", length, facts);
  if (reply.deferred) {
    hold(http, message, reply.deferred, verdict);
    return;
  }
  write_reply(http, message, reply, verdict);
  release_after(message, reply.delay_ms, false);
}

} // namespace

namespace {

http_digest_limits nonce_limits(guint lifetime_s)
{
  http_digest_limits limits;
  limits.nonce_lifetime_us = static_cast<gint64>(lifetime_s) * G_USEC_PER_SEC;
  return limits;
}

} // namespace

onvif_http::onvif_http(onvif_backend *backend, const std::vector<credential> &users, gsize max_body,
                       guint nonce_lifetime_s)
    : dispatcher(backend, users),
      digest_auth(users.empty() ? nullptr
                                : std::make_unique<http_digest>(users, DIGEST_REALM,
                                                                nonce_limits(nonce_lifetime_s))),
      max_body_bytes(max_body)
{
}

void onvif_http::add_other_handler(SoupServer *server, const char *path, SoupServerCallback handler,
                                   gpointer data)
{
  soup_server_add_early_handler(server, path, early_handler, this, nullptr);
  soup_server_add_handler(server, path, handler, data, nullptr);
}

void onvif_http::drop_held()
{
  while (!held.empty()) {
    const std::unique_ptr<held_request> one = release(this, held.begin()->first);
    one->deferred->cancel();
  }
}

void onvif_http::add_handlers(SoupServer *server)
{
  for (const char *path : PATHS) {
    soup_server_add_early_handler(server, path, early_handler, this, nullptr);
    soup_server_add_handler(server, path, handler, this, nullptr);
  }
}
