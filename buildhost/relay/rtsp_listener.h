// SPDX-License-Identifier: MIT
/*
 * The listening side of the RTSP server: accepts the clients' connections
 * itself (on the server's address, port and backlog) and hands each one
 * to the server through a connection_relay, over a loopback connection of
 * the client's address family. The server sees the client's own address
 * and port; the SDP it writes names the address the client reached.
 *
 * gst-rtsp-server 1.22 keeps every frame a client sends on the RTP
 * channel of a stream that only sends, and nothing between the
 * connection and that point lets a program drop them: the relay is where
 * they are dropped. What the server sends goes to the client's socket
 * straight from the client object's send function.
 *
 * Every connection holds descriptors, so no address gets more than
 * CONNECTIONS_PER_ADDRESS of them, and the last RESERVED places (a
 * quarter, where there are fewer) go only to addresses that hold fewer
 * than FEW_CONNECTIONS: a new client gets in
 * while one address holds all it may. A connection without a session that
 * has had no reply for IDLE_SECONDS (its requests never end, or never
 * come) is closed.
 */
#ifndef WSPTZMD_RTSP_LISTENER_H
#define WSPTZMD_RTSP_LISTENER_H

#include <map>
#include <memory>
#include <string>

#include <gst/rtsp-server/rtsp-server.h>

#include "connection_relay.h"

class rtsp_listener {
public:
  static constexpr guint CONNECTIONS_PER_ADDRESS = 128;
  static constexpr guint RESERVED = 32;
  static constexpr guint FEW_CONNECTIONS = 4;
  static constexpr guint IDLE_SECONDS = 10;

  rtsp_listener(GstRTSPServer *server, guint body_limit);
  ~rtsp_listener();
  rtsp_listener(const rtsp_listener &) = delete;
  rtsp_listener &operator=(const rtsp_listener &) = delete;

  /* Listens and starts accepting on the thread-default main context.
   * False with `error` set if it cannot listen. */
  bool start(GError **error);

  guint port() const { return bound_port; }

  /* The connections it relays at most at once, from the descriptors the
   * process may have. */
  guint capacity() const { return most_connections; }

  /* Stops accepting and ends every relay (the server sees each client
   * leave). */
  void stop();

private:
  static gboolean on_incoming(GSocket *socket, GIOCondition condition, gpointer self);
  static gboolean on_pause_over(gpointer self);
  static gboolean on_idle_check(gpointer self);
  static void on_relay_closed(connection_relay *relay, gpointer self);
  static void on_client_connected(GstRTSPServer *server, GstRTSPClient *client, gpointer self);

  void accept_waiting();
  /* Hands `outside` (taken) to the server through a relay; false if
   * accepting has to rest. */
  bool relay(GSocket *outside);
  void rest(const char *what, const GError *error);
  void watch_incoming();
  /* Whether a connection from `address` may be taken now. */
  bool admits(const std::string &address) const;
  guint held_by(const std::string &address) const;
  /* Ends `relay` and all that is kept of it. */
  void forget(connection_relay *relay);
  bool has_session(connection_relay *relay) const;
  void close_idle();

  struct weak_ref_free {
    void operator()(GWeakRef *ref) const;
  };
  /* What the listener keeps of each relayed connection, and owns: its
   * relay, which ends with it. */
  struct held {
    std::unique_ptr<connection_relay> relay;
    std::string address;
    std::unique_ptr<GWeakRef, weak_ref_free> client; /* the server's object, while it lives */
    gint64 next_check;                               /* for a session, when idle */
  };

  GstRTSPServer *server;
  guint body_limit;
  GSocket *socket = nullptr;
  GSource *incoming = nullptr, *pause = nullptr, *idle_check = nullptr;
  guint bound_port = 0;
  guint most_connections = 0;
  guint reserved = 0; /* of those, for addresses with few connections */
  gulong connected_handler = 0;
  bool accept_failing = false;
  const char *handing_over_address = nullptr; /* for on_client_connected */
  GstRTSPClient *handed_over = nullptr;       /* from on_client_connected */
  std::map<connection_relay *, held> relays;
  std::map<std::string, guint> per_address;
  tunnel_book tunnels;
};

/* The key of a client's object data that holds the address (a string) it
 * reached the server on. */
constexpr const char *CLIENT_LOCAL_ADDRESS = "wsptzmd-local-address";

#endif
