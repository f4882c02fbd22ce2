// SPDX-License-Identifier: MIT
/*
 * One client's connection, relayed to the RTSP server over a loopback
 * connection whose other end the server reads: what the client sends goes
 * through a request_stream (so the server reads one plain form of every
 * message, and no data on a channel that does not carry the client's
 * reports), what the server sends goes back unchanged, read on the way
 * for the channels its replies set up.
 *
 * Each direction holds at most RELAY_BUFFER bytes: past that it stops
 * reading on that side, and the sender waits, as it would on the socket.
 * When the client closes its side, the server's side is closed for
 * writing once all is passed on; when the server closes, what it sent is
 * passed on as far as the client takes it at once, and the relay ends.
 * Runs on the thread-default main context of the thread that makes it.
 */
#ifndef WSPTZMD_RTSP_CONNECTION_RELAY_H
#define WSPTZMD_RTSP_CONNECTION_RELAY_H

#include <map>
#include <string>

#include <gio/gio.h>

#include "channel_roles.h"
#include "request_stream.h"

class connection_relay;

/* The halves of the HTTP tunnels, by their x-sessioncookie: the server's
 * replies to what comes through a tunnel's POST go out on its GET, so that
 * is where the channels are set up. A GET is let in only for a cookie that
 * no other connection has, a POST only for a cookie that one GET has and
 * no POST yet: the server would take a second GET for the first one's
 * (and break its tunnel), and a POST before its GET for a GET. */
using tunnel_book = std::multimap<std::string, connection_relay *>;

class connection_relay {
public:
  static constexpr gsize RELAY_BUFFER = 64 * 1024;

  /* Takes both sockets. `closed` is called once, from the relay's own
   * dispatch, when it has ended: the owner then deletes it. */
  connection_relay(GSocket *outside, GSocket *inside, guint body_limit, tunnel_book *tunnels,
                   void (*closed)(connection_relay *, gpointer), gpointer data);
  ~connection_relay();
  connection_relay(const connection_relay &) = delete;
  connection_relay &operator=(const connection_relay &) = delete;

  /* Starts relaying. */
  void begin();

private:
  struct side {
    GSocket *socket = nullptr;
    GSource *source = nullptr;
    GIOCondition watched = GIOCondition(0);
    bool eof = false;
    std::string pending; /* to be written to this side */
    gsize written = 0;   /* of `pending` */
  };

  static gboolean on_ready(GSocket *socket, GIOCondition condition, gpointer self);
  static bool keep_channel(guint8 channel, gpointer self);
  static bool admit_tunnel(const std::string &cookie, bool post, gpointer self);

  /* Reads once from `from`; false on an error that ends the relay. */
  bool read_side(side &from, bool client);
  /* Writes what `to` has pending, as far as it takes it; false on an error. */
  bool write_side(side &to);
  /* Moves what it can, then watches for what it waits on; false: ended. */
  bool pump();
  void watch(side &s, GIOCondition condition);
  void name_tunnel();
  void leave_book();

  side outside, inside;
  request_stream requests;
  channel_roles roles;
  tunnel_book *tunnels;
  std::string named_tunnel; /* the cookie this relay is in the book under */
  bool inside_shut = false, ended = false;
  void (*closed)(connection_relay *, gpointer);
  gpointer closed_data;
};

#endif
