// SPDX-License-Identifier: MIT
/*
 * HTTP authentication of the services' users on paths other than SOAP
 * (the snapshot): the services' own HTTP Digest, whose nonces are good on
 * every path and taken once across them, and Basic only from the
 * addresses the tester allows, since its password crosses the network in
 * the clear.
 */
#ifndef WSPTZMD_ONVIF_HTTP_AUTH_H
#define WSPTZMD_ONVIF_HTTP_AUTH_H

#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "credentials_file.h"
#include "http_digest.h"

class http_auth {
public:
  /* `digest` is the services' own (null without users: nothing to check,
   * and challenge() adds nothing); it must outlive this. */
  http_auth(http_digest *digest, std::vector<wsptzmd_host::credential> users);
  ~http_auth();
  http_auth(const http_auth &) = delete;
  http_auth &operator=(const http_auth &) = delete;

  /* Whether a request needs a user at all. */
  bool required() const { return digest != nullptr; }

  /* Basic is accepted from clients inside `mask` (may be null: from none);
   * from any thread. */
  void allow_basic(GInetAddressMask *mask);

  /* The user the request's Authorization header proves; empty if none,
   * with *stale set when a Digest answer was right but its nonce is no
   * longer good. */
  std::string user(SoupServerMessage *message, bool *stale) const;

  /* Sets 401 and adds the challenges this client may answer. */
  void challenge(SoupServerMessage *message, bool stale) const;

private:
  bool basic_allowed(SoupServerMessage *message) const;
  std::string basic_user(const char *credentials) const;

  http_digest *digest;
  std::vector<wsptzmd_host::credential> users;
  mutable std::mutex lock; /* basic_from */
  GInetAddressMask *basic_from = nullptr;
};

#endif
