// SPDX-License-Identifier: MIT
/*
 * Fair shares of an HTTP listener whose connections libsoup serves: a cap
 * on the connections open and on those of one client address, and
 * deadlines for receiving a request, so that one address holding all it
 * can, or clients that send nothing, leave room for the others.
 *
 * A connection has `idle_ms` after its opening and after each piece of
 * its request, and `request_ms` in all, to send its request whole; once
 * it has, no deadline applies, so that an answer the server holds back on
 * purpose (a long poll) is not cut. When every place is taken, a newcomer
 * from an address that holds fewer than the largest holder takes the
 * place of that holder's oldest connection still sending its request; a
 * connection whose request is read is never the one closed.
 */
#ifndef WSPTZMD_ONVIF_CONNECTION_GUARD_H
#define WSPTZMD_ONVIF_CONNECTION_GUARD_H

#include <memory>
#include <string>
#include <unordered_map>

#include <gio/gio.h>
#include <libsoup/soup.h>

struct connection_limits {
  guint max_connections = 64;
  guint max_per_address = 8;
  guint idle_ms = 2000;
  guint request_ms = 10000;
};

class connection_guard {
public:
  /* Deadlines run on `context` (the thread that serves). */
  connection_guard(const connection_limits &limits, GMainContext *context);
  ~connection_guard();
  connection_guard(const connection_guard &) = delete;
  connection_guard &operator=(const connection_guard &) = delete;

  /* Whether `connection`, whose peer is `remote`, gets a place: true with
   * the connection tracked (hand it to libsoup with the same `remote`
   * object), false when it must be closed. May close another connection
   * to make room. */
  bool admit(GSocketConnection *connection, GSocketAddress *remote);

  /* Connects to the server's request-started signal, which follows each
   * request through its reading. */
  void watch(SoupServer *server);

  /* The socket of the connection `message` came on (null: not tracked):
   * libsoup, handed the stream, knows none. */
  GSocket *socket_of(SoupServerMessage *message);

  struct record;
  void forget(record *r);

private:
  void release_place(record *r);
  record *find(SoupServerMessage *message);
  bool make_room(const std::string &address);

  connection_limits limits;
  GMainContext *context;
  /* By the remote address object handed to libsoup with the connection. */
  std::unordered_map<GSocketAddress *, std::unique_ptr<record>> records;
  std::unordered_map<std::string, guint> per_address; /* the places held */
  guint held = 0;
  guint64 admitted = 0; /* orders the records by age */
};

#endif
