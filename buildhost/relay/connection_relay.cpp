// SPDX-License-Identifier: MIT
#include "connection_relay.h"

#include <algorithm>
#include <iterator>

#include "attached_source.h"

using wsptzmd_host::clear_source;

namespace {

constexpr gsize READ_SIZE = 16 * 1024;

// Takes the pointer by reference and leaves it null, so a second call does nothing.
void close_socket(GSocket *&socket)
{
  if (socket) {
    g_socket_close(socket, nullptr);
    g_clear_object(&socket);
  }
}

/* A source that the output makes ready, from any thread, when it has
 * bytes left queued. */
gboolean dispatch_wake(GSource *source, GSourceFunc callback, gpointer data)
{
  // Disarmed before the callback runs: a ready time left in the past would dispatch without end,
  // and clearing it afterwards could lose a wake that came during the callback.
  g_source_set_ready_time(source, -1);
  return callback ? callback(data) : G_SOURCE_REMOVE;
}

// There is no prepare or check function, as the ready time alone decides when this source is
// dispatched.
GSourceFuncs wake_funcs = {nullptr, nullptr, dispatch_wake, nullptr, nullptr, nullptr};

} // namespace

// `wake` must be declared before `out`, since members are initialized in that order and the output
// takes its own reference to the source. Both sockets are made non-blocking because reads and
// writes happen in dispatches, which must not wait.
connection_relay::connection_relay(GSocket *client, GSocket *server, guint body_limit,
                                   tunnel_book *book,
                                   void (*on_closed)(connection_relay *, gpointer), gpointer data)
    : wake(g_source_new(&wake_funcs, sizeof(GSource))), out(client_output::create(client, wake)),
      started(g_get_monotonic_time()), requests(body_limit, keep_channel, this, admit_tunnel),
      tunnels(book), closed(on_closed), closed_data(data)
{
  outside.socket = client;
  inside.socket = server;
  g_socket_set_blocking(client, FALSE);
  g_socket_set_blocking(server, FALSE);
  g_source_set_callback(wake, on_wake, this, nullptr);
  g_source_attach(wake, g_main_context_get_thread_default());
}

connection_relay::~connection_relay()
{
  // Out of the book first, so that no other half of the tunnel can find a relay that is being torn
  // down.
  leave_book();
  /* The send function may still be writing: the socket closes only once
   * the output takes no more. */
  out->close();
  client_output::unref(out);
  clear_source(&wake);
  for (side *s : {&outside, &inside}) {
    clear_source(&s->source);
    close_socket(s->socket);
  }
}

void connection_relay::begin()
{
  if (!pump())
    end();
}

// `closed` runs once however many failures are seen. The owner may delete the relay in it, so
// callers must not touch the relay after end() returns.
void connection_relay::end()
{
  if (!ended) {
    ended = true;
    closed(this, closed_data);
  }
}

gint64 connection_relay::last_active() const
{
  gint64 active = std::max(started, out->last_reply());
  if (!requests.in_tunnel())
    return active;
  // Replies to a tunnel's POST leave on its GET, so the POST's own output would make it look idle
  // while the client is still being answered.
  for (const connection_relay *get : tunnel_gets())
    active = std::max(active, get->out->last_reply());
  return active;
}

std::vector<connection_relay *> connection_relay::tunnel_gets() const
{
  std::vector<connection_relay *> gets;
  if (!requests.in_tunnel())
    return gets;
  auto found = tunnels->equal_range(requests.http_cookie());
  for (auto half = found.first; half != found.second; ++half)
    if (!half->second->requests.in_tunnel())
      gets.push_back(half->second);
  return gets;
}

/*
 * A frame goes on only on a channel that the server's replies made a
 * report channel. Through a tunnel's POST, the replies are those of its
 * GET; a POST whose GET is no longer there has no channels.
 */
bool connection_relay::keep_channel(guint8 channel, gpointer data)
{
  auto *self = static_cast<connection_relay *>(data);
  if (!self->requests.in_tunnel())
    return self->out->carries_reports(channel);
  auto halves = self->tunnels->equal_range(self->requests.http_cookie());
  // The POST stands in the book under the same cookie, so it has to be passed over to reach the
  // GET.
  for (auto half = halves.first; half != halves.second; ++half)
    if (!half->second->requests.in_tunnel())
      return half->second->out->carries_reports(channel);
  return false;
}

// A GET needs a cookie with no entry, a POST one with exactly one entry, which must be a GET. With
// a GET and a POST both in the book there are two entries, and a further POST is refused.
bool connection_relay::admit_tunnel(const std::string &cookie, bool post, gpointer data)
{
  auto *self = static_cast<connection_relay *>(data);
  auto halves = self->tunnels->equal_range(cookie);
  if (!post)
    return halves.first == halves.second;
  return halves.first != halves.second && std::next(halves.first) == halves.second &&
         !halves.first->second->requests.in_tunnel();
}

// Both halves of a tunnel share a cookie, so the entry is picked by its pointer; erasing by key
// would drop the other half too.
void connection_relay::leave_book()
{
  auto named = tunnels->equal_range(named_tunnel);
  for (auto entry = named.first; entry != named.second; ++entry) {
    if (entry->second == this) {
      tunnels->erase(entry);
      return;
    }
  }
}

void connection_relay::name_tunnel()
{
  const std::string &cookie = requests.http_cookie();
  if (cookie.empty() || cookie == named_tunnel)
    return;
  // This must come before `named_tunnel` changes, because the old entry is looked up by the old
  // cookie.
  leave_book(); /* a second GET on one connection: the latest counts */
  tunnels->emplace(cookie, this);
  named_tunnel = cookie;
}

// One read for each dispatch, so one busy side does not hold up the others on this context. A read
// that would block counts as success, and the end of the stream only sets `eof`, leaving pump() to
// decide what follows.
bool connection_relay::read_side(side &from, bool client)
{
  guint8 buffer[READ_SIZE];
  GError *error = nullptr;
  const gssize n = g_socket_receive(from.socket, reinterpret_cast<gchar *>(buffer), sizeof buffer,
                                    nullptr, &error);
  if (n < 0) {
    const bool blocked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    g_error_free(error);
    return blocked;
  }
  if (n == 0) {
    from.eof = true;
  } else if (client) {
    requests.feed(buffer, static_cast<gsize>(n), inside.pending);
    name_tunnel();
  } else {
    return out->add(reinterpret_cast<const char *>(buffer), static_cast<gsize>(n));
  }
  return true;
}

bool connection_relay::write_inside()
{
  side &to = inside;
  while (to.written < to.pending.size()) {
    GError *error = nullptr;
    const gssize n = g_socket_send(to.socket, to.pending.data() + to.written,
                                   to.pending.size() - to.written, nullptr, &error);
    if (n < 0) {
      const bool blocked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      if (!blocked)
        return false;
      break;
    }
    to.written += static_cast<gsize>(n);
  }
  if (to.written == to.pending.size()) {
    to.pending.clear();
    to.written = 0;
  } else if (to.written >= RELAY_BUFFER) {
    to.pending.erase(0, to.written);
    to.written = 0;
  }
  return true;
}

// Writes come first, so that the watches are set by what is left over. Called at the start, after
// each dispatch and on a wake from the output.
bool connection_relay::pump()
{
  if (!write_inside() || !out->flush())
    return false;
  if (inside.eof) /* the server is done: what the client takes now is all */
    return false;
  // Only the writing half is shut, and only after the last request is passed on, so the server can
  // still answer it.
  if (outside.eof && inside.pending.empty() && !inside_shut) {
    g_socket_shutdown(inside.socket, FALSE, TRUE, nullptr);
    inside_shut = true;
  }
  const gsize to_client = out->queued();
  int client_wants = 0;
  // With 300 KiB queued to the client, neither side is read and the client is watched for room
  // alone. After its end of stream a client is no longer read, as its socket would stay readable
  // forever.
  if (!outside.eof && inside.pending.size() - inside.written < RELAY_BUFFER &&
      to_client < client_output::QUEUE_LIMIT)
    client_wants |= G_IO_IN;
  if (to_client > 0)
    client_wants |= G_IO_OUT;
  int server_wants = 0;
  if (!inside.eof && to_client < client_output::QUEUE_LIMIT)
    server_wants |= G_IO_IN;
  if (inside.written < inside.pending.size())
    server_wants |= G_IO_OUT;
  watch(outside, GIOCondition(client_wants));
  watch(inside, GIOCondition(server_wants));
  return true;
}

void connection_relay::watch(side &s, GIOCondition condition)
{
  // The condition of a socket source is fixed when it is made, so a change needs a new one; an
  // unchanged one is kept.
  if (s.source && s.watched == condition)
    return;
  clear_source(&s.source);
  s.watched = condition;
  if (!condition)
    return;
  s.source = g_socket_create_source(s.socket, condition, nullptr);
  g_source_set_callback(s.source, G_SOURCE_FUNC(on_ready), this, nullptr);
  g_source_attach(s.source, g_main_context_get_thread_default());
}

gboolean connection_relay::on_wake(gpointer data)
{
  auto *self = static_cast<connection_relay *>(data);
  if (!self->ended && !self->pump())
    self->end();
  return G_SOURCE_CONTINUE;
}

gboolean connection_relay::on_ready(GSocket *socket, GIOCondition condition, gpointer data)
{
  auto *self = static_cast<connection_relay *>(data);
  side &s = socket == self->outside.socket ? self->outside : self->inside;
  bool alive = true;
  if (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) {
    // A hang-up may come with data still unread, so a side that is being read is read on until the
    // read itself reports the end or an error.
    if (s.watched & G_IO_IN)
      alive = self->read_side(s, &s == &self->outside);
    else if (condition & (G_IO_HUP | G_IO_ERR))
      alive = false;
  }
  if (alive)
    alive = self->pump();
  if (!alive)
    self->end();
  return G_SOURCE_CONTINUE;
}
