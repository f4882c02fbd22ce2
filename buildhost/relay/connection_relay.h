// SPDX-License-Identifier: MIT
/*
 * One client's connection, relayed to the RTSP server over a loopback
 * connection whose other end the server reads: what the client sends goes
 * through a request_stream (so the server reads one plain form of every
 * message, and no data on a channel that does not carry the client's
 * reports). What the server sends goes to the client's socket through a
 * client_output: its replies and data straight from the client object's
 * send function, what it writes on its own end of the loopback connection
 * through the relay.
 *
 * Towards the server the relay holds at most RELAY_BUFFER bytes, towards
 * the client the output's limit: past that it stops reading from the
 * client, who waits, as it would on the socket. When the client closes
 * its side, the server's side is closed for writing once all is passed
 * on; when the server closes, what it sent is passed on as far as the
 * client takes it at once, and the relay ends. Runs on the thread-default
 * main context of the thread that makes it.
 */
#ifndef WSPTZMD_RTSP_CONNECTION_RELAY_H
#define WSPTZMD_RTSP_CONNECTION_RELAY_H

#include <map>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "client_output.h"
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

  /* What goes out to the client (a reference is the caller's to take). */
  client_output *output() const { return out; }

  /* Monotonic time of the relay's last sign of a client that is not
   * idle: its start, or the last reply to it (through a tunnel's POST,
   * the last reply on one of its GETs). */
  gint64 last_active() const;

  /* Through a tunnel's POST: the GETs of its tunnel, which carry the
   * replies (none for any other connection). */
  std::vector<connection_relay *> tunnel_gets() const;

private:
  struct side {
    GSocket *socket = nullptr;
    GSource *source = nullptr;
    GIOCondition watched = GIOCondition(0);
    bool eof = false;
    std::string pending; /* to be written to this side (the server's only) */
    gsize written = 0;   /* of `pending` */
  };

  static gboolean on_ready(GSocket *socket, GIOCondition condition, gpointer self);
  static gboolean on_wake(gpointer self);
  static bool keep_channel(guint8 channel, gpointer self);
  static bool admit_tunnel(const std::string &cookie, bool post, gpointer self);

  /* Reads once from `from`; false on an error that ends the relay. */
  bool read_side(side &from, bool client);
  /* Writes what the server's side has pending, as far as it takes it;
   * false on an error. */
  bool write_inside();
  void end();
  /* Moves what it can, then watches for what it waits on; false: ended. */
  bool pump();
  void watch(side &s, GIOCondition condition);
  void name_tunnel();
  void leave_book();

  side outside, inside;
  GSource *wake;
  client_output *out;
  gint64 started;
  request_stream requests;
  tunnel_book *tunnels;
  std::string named_tunnel; /* the cookie this relay is in the book under */
  bool inside_shut = false, ended = false;
  void (*closed)(connection_relay *, gpointer);
  gpointer closed_data;
};

#endif
