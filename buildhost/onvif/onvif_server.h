// SPDX-License-Identifier: MIT
/*
 * The ONVIF device, media and PTZ services over HTTP (libsoup 3), on a
 * thread and main context of their own, so that the cost of a request
 * never holds up the thread that started them (which feeds the RTSP
 * clients in the camera): POST to /onvif/device_service,
 * /onvif/media_service or /onvif/ptz_service, and GET of the snapshot at
 * /onvif/snapshot.
 */
#ifndef WSPTZMD_ONVIF_SERVER_H
#define WSPTZMD_ONVIF_SERVER_H

#include <vector>

#include <gio/gio.h>

#include "credentials_file.h"
#include "onvif_backend.h"

/* What one client may take of the server (connection_guard.h tells how
 * the connections share the places). */
struct onvif_server_limits {
  gsize max_body_bytes = 64 * 1024;    /* a larger request is answered 413 unread */
  guint request_timeout_ms = 10000;    /* to send a request whole, from the opening */
  guint idle_timeout_ms = 2000;        /* before the first byte, and between pieces */
  guint max_connections = 64;          /* open at once */
  guint max_per_address = 8;           /* open at once from one client address */
  guint digest_nonce_lifetime_s = 300; /* an HTTP Digest nonce, from its issue */
};

struct onvif_server;

/*
 * Starts the services on `address` (a numeric IPv4 or IPv6 address) and
 * `port` (0: a free port) for `backend`, which must outlive the server and
 * is called on the server's thread.
 * With `users` empty no request needs authentication; otherwise every
 * operation but those ONVIF lets anyone call takes a WS-Security
 * UsernameToken (PasswordDigest) or HTTP Digest of one of them. Returns the
 * server (transfer full: release with onvif_server_free), or null with
 * `error` set.
 */
onvif_server *onvif_server_start(onvif_backend *backend, const char *address, guint port,
                                 const std::vector<wsptzmd_host::credential> &users,
                                 GError **error);
onvif_server *onvif_server_start_with_limits(onvif_backend *backend, const char *address,
                                             guint port,
                                             const std::vector<wsptzmd_host::credential> &users,
                                             const onvif_server_limits &limits, GError **error);

/* Accepts HTTP Basic on the snapshot from clients inside `mask` (null:
 * from none, the default), beside Digest. */
void onvif_server_allow_basic(onvif_server *server, GInetAddressMask *mask);

/* The port the server listens on (the one picked when started with 0). */
guint onvif_server_port(const onvif_server *server);

/* Stops the server and closes its connections; null is ignored. */
void onvif_server_free(onvif_server *server);

#endif
