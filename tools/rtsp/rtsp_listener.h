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
 * they are dropped.
 */
#ifndef WSPTZMD_RTSP_LISTENER_H
#define WSPTZMD_RTSP_LISTENER_H

#include <set>

#include <gst/rtsp-server/rtsp-server.h>

#include "connection_relay.h"

class rtsp_listener {
public:
  rtsp_listener(GstRTSPServer *server, guint body_limit);
  ~rtsp_listener();
  rtsp_listener(const rtsp_listener &) = delete;
  rtsp_listener &operator=(const rtsp_listener &) = delete;

  /* Listens and starts accepting on the thread-default main context.
   * False with `error` set if it cannot listen. */
  bool start(GError **error);

  guint port() const { return bound_port; }

  /* Stops accepting and ends every relay (the server sees each client
   * leave). */
  void stop();

private:
  static gboolean on_incoming(GSocket *socket, GIOCondition condition, gpointer self);
  static gboolean on_pause_over(gpointer self);
  static void on_relay_closed(connection_relay *relay, gpointer self);
  static void on_client_connected(GstRTSPServer *server, GstRTSPClient *client, gpointer self);

  void accept_waiting();
  /* Hands `outside` (taken) to the server through a relay; false if
   * accepting has to rest. */
  bool relay(GSocket *outside);
  void rest(const char *what, const GError *error);
  void watch_incoming();

  GstRTSPServer *server;
  guint body_limit;
  GSocket *socket = nullptr;
  GSource *incoming = nullptr, *pause = nullptr;
  guint bound_port = 0;
  gulong connected_handler = 0;
  bool accept_failing = false;
  const char *handing_over_address = nullptr; /* for on_client_connected */
  std::set<connection_relay *> relays;
  tunnel_book tunnels;
};

/* The key of a client's object data that holds the address (a string) it
 * reached the server on. */
constexpr const char *CLIENT_LOCAL_ADDRESS = "wsptzmd-local-address";

#endif
