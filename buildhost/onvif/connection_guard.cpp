// SPDX-License-Identifier: MIT
#include "connection_guard.h"

#include <utility>

#include "attached_source.h"

using wsptzmd_host::clear_source;

struct connection_guard::record {
  record(connection_guard *owner, GSocketConnection *c, GSocketAddress *r, std::string a,
         guint64 admitted)
      : guard(owner), connection(c), remote(G_SOCKET_ADDRESS(g_object_ref(r))),
        address(std::move(a)), order(admitted)
  {
  }
  ~record()
  {
    clear_source(&idle);
    clear_source(&whole);
    g_object_unref(remote);
  }
  record(const record &) = delete;
  record &operator=(const record &) = delete;

  connection_guard *guard;
  GSocketConnection *connection; /* weak: libsoup owns it */
  GSocketAddress *remote;        /* a reference, the key of the record */
  std::string address;
  guint64 order;           /* when it was admitted */
  bool holds_place = true; /* false once closed for room or answered */
  bool receiving = true;   /* until the request is read whole */
  GSource *idle = nullptr; /* on the guard's context */
  GSource *whole = nullptr;
};

namespace {

using record = connection_guard::record;

std::string address_text(GSocketAddress *remote)
{
  if (!G_IS_INET_SOCKET_ADDRESS(remote))
    return "";
  g_autofree char *text =
      g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
  return text;
}

/* Shutting the socket down makes libsoup see the client leave and release
 * the connection the way it always does. */
void cut(record *r)
{
  clear_source(&r->idle);
  clear_source(&r->whole);
  g_socket_shutdown(g_socket_connection_get_socket(r->connection), TRUE, TRUE, nullptr);
}

/* The connection is gone (libsoup released it). */
void connection_gone(gpointer data, GObject *)
{
  auto *gone = static_cast<record *>(data);
  gone->guard->forget(gone);
}

gboolean deadline_passed(gpointer data)
{
  cut(static_cast<record *>(data));
  return G_SOURCE_REMOVE;
}

GSource *deadline(record *r, guint ms, GMainContext *context)
{
  GSource *source = g_timeout_source_new(ms);
  g_source_set_callback(source, deadline_passed, r, nullptr);
  g_source_attach(source, context);
  return source;
}

} // namespace

connection_guard::connection_guard(const connection_limits &l, GMainContext *c)
    : limits(l), context(g_main_context_ref(c))
{
}

void connection_guard::release_place(record *r)
{
  if (!r->holds_place)
    return;
  r->holds_place = false;
  --held;
  if (--per_address[r->address] == 0)
    per_address.erase(r->address);
}

void connection_guard::forget(record *r)
{
  release_place(r);
  /* The key outlives the record that holds it. */
  GSocketAddress *const key = r->remote;
  records.erase(key);
}

connection_guard::~connection_guard()
{
  while (!records.empty()) {
    record *r = records.begin()->second.get();
    g_object_weak_unref(G_OBJECT(r->connection), connection_gone, r);
    forget(r);
  }
  g_main_context_unref(context);
}

/* Frees a place for a newcomer from `address` by closing the oldest
 * connection of the largest holder that is still sending its request, if
 * that holder has more than one place more than the newcomer's address. */
bool connection_guard::make_room(const std::string &address)
{
  const auto mine = per_address.find(address);
  const guint own = mine == per_address.end() ? 0 : mine->second;
  const std::string *largest = nullptr;
  guint most = 0;
  for (const auto &entry : per_address)
    if (entry.second > most) {
      most = entry.second;
      largest = &entry.first;
    }
  if (!largest || most <= own + 1)
    return false;
  record *oldest = nullptr;
  for (const auto &entry : records) {
    record *r = entry.second.get();
    if (r->holds_place && r->receiving && r->address == *largest &&
        (!oldest || r->order < oldest->order))
      oldest = r;
  }
  if (!oldest)
    return false;
  release_place(oldest);
  cut(oldest);
  return true;
}

bool connection_guard::admit(GSocketConnection *connection, GSocketAddress *remote)
{
  const std::string address = address_text(remote);
  const auto mine = per_address.find(address);
  if (mine != per_address.end() && mine->second >= limits.max_per_address)
    return false;
  if (held >= limits.max_connections && !make_room(address))
    return false;
  auto owned = std::make_unique<record>(this, connection, remote, address, admitted++);
  record *r = owned.get();
  records[remote] = std::move(owned);
  ++held;
  ++per_address[address];
  g_object_weak_ref(G_OBJECT(connection), connection_gone, r);
  r->idle = deadline(r, limits.idle_ms, context);
  r->whole = deadline(r, limits.request_ms, context);
  return true;
}

record *connection_guard::find(SoupServerMessage *message)
{
  const auto found = records.find(soup_server_message_get_remote_address(message));
  return found == records.end() ? nullptr : found->second.get();
}

GSocket *connection_guard::socket_of(SoupServerMessage *message)
{
  const record *r = find(message);
  return r ? g_socket_connection_get_socket(r->connection) : nullptr;
}

void connection_guard::watch(SoupServer *server)
{
  /* Each piece of the request gives its sender `idle_ms` more; the whole
   * request read, the deadlines end. */
  static constexpr auto progress = +[](SoupServerMessage *message, gpointer data) {
    auto *guard = static_cast<connection_guard *>(data);
    record *r = guard->find(message);
    if (r && r->receiving) {
      clear_source(&r->idle);
      r->idle = deadline(r, guard->limits.idle_ms, guard->context);
    }
  };
  static constexpr auto chunk =
      +[](SoupServerMessage *message, GBytes *, gpointer data) { progress(message, data); };
  static constexpr auto read_whole = +[](SoupServerMessage *message, gpointer data) {
    record *r = static_cast<connection_guard *>(data)->find(message);
    if (r) {
      r->receiving = false;
      clear_source(&r->idle);
      clear_source(&r->whole);
    }
  };
  /* Its answer written, a connection's place is free for the next one
   * before the connection is gone. */
  static constexpr auto finished = +[](SoupServerMessage *message, gpointer data) {
    auto *guard = static_cast<connection_guard *>(data);
    record *r = guard->find(message);
    if (r)
      guard->release_place(r);
  };
  static constexpr auto started = +[](SoupServer *, SoupServerMessage *message, gpointer data) {
    g_signal_connect(message, "got-headers", G_CALLBACK(progress), data);
    g_signal_connect(message, "got-chunk", G_CALLBACK(chunk), data);
    g_signal_connect(message, "got-body", G_CALLBACK(read_whole), data);
    g_signal_connect(message, "finished", G_CALLBACK(finished), data);
  };
  g_signal_connect(server, "request-started", G_CALLBACK(started), this);
}
