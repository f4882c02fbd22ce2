// SPDX-License-Identifier: MIT
/*
 * The HTTP side of the services' requests on a libsoup server: the paths,
 * the limits of a body, HTTP Digest and the answer of the dispatcher.
 */
#ifndef WSPTZMD_ONVIF_HTTP_H
#define WSPTZMD_ONVIF_HTTP_H

#include <memory>
#include <unordered_map>
#include <vector>

#include <libsoup/soup.h>

#include "connection_guard.h"
#include "credentials_file.h"
#include "http_digest.h"
#include "onvif_dispatcher.h"

class onvif_http;

/* A request whose reply comes later, and a watch on its client, which
 * libsoup no longer reads while the request is held. */
struct held_request {
  onvif_http *http;
  SoupServerMessage *message;
  std::shared_ptr<onvif_deferred_reply> deferred;
  GSource *watch = nullptr;
};

class onvif_http {
public:
  /* `backend` must outlive this; with `users` empty nothing needs a user. */
  onvif_http(onvif_backend *backend, const std::vector<wsptzmd_host::credential> &users,
             gsize max_body_bytes, guint nonce_lifetime_s);

  /* Serves the three services' paths on `server`, which must not outlive
   * this. */
  void add_handlers(SoupServer *server);
  /* Serves `path` on `server` with `handler`, behind the same limits of a
   * request body. */
  void add_other_handler(SoupServer *server, const char *path, SoupServerCallback handler,
                         gpointer data);

  /* Ends every held request without a reply, before the server closes
   * their connections. */
  void drop_held();

  onvif_dispatcher dispatcher;
  std::unique_ptr<http_digest> digest_auth; /* null without users */
  gsize max_body_bytes;
  /* The requests whose reply comes later, by their message; only on the
   * server's thread. */
  std::unordered_map<SoupServerMessage *, std::unique_ptr<held_request>> held;
  /* The server's, which knows the socket of a request's connection; may be
   * null (a held request is then not watched). */
  connection_guard *guard = nullptr;
};

#endif
