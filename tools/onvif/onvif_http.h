// SPDX-License-Identifier: MIT
/*
 * The HTTP side of the services' requests on a libsoup server: the paths,
 * the limits of a body, HTTP Digest and the answer of the dispatcher.
 */
#ifndef WSPTZMD_ONVIF_HTTP_H
#define WSPTZMD_ONVIF_HTTP_H

#include <memory>
#include <vector>

#include <libsoup/soup.h>

#include "credentials_file.h"
#include "http_digest.h"
#include "onvif_dispatcher.h"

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

  onvif_dispatcher dispatcher;
  std::unique_ptr<http_digest> digest_auth; /* null without users */
  gsize max_body_bytes;
};

#endif
