// SPDX-License-Identifier: MIT
/*
 * HTTP authentication of the services' users, for the SOAP paths and the
 * snapshots alike: Digest from anywhere, Basic only from the addresses the
 * tester allows, since its password crosses the network in the clear.
 */
#ifndef WSPTZMD_ONVIF_HTTP_AUTH_H
#define WSPTZMD_ONVIF_HTTP_AUTH_H

#include <string>
#include <vector>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "credentials_file.h"

class http_auth {
public:
  /* No users: nothing to check, and challenge() adds nothing. */
  explicit http_auth(std::vector<wsptzmd_host::credential> users);
  ~http_auth();
  http_auth(const http_auth &) = delete;
  http_auth &operator=(const http_auth &) = delete;

  /* Whether a request needs a user at all. */
  bool required() const { return digest != nullptr; }

  /* Basic is accepted from clients inside `mask` (may be null: from none). */
  void allow_basic(GInetAddressMask *mask);

  /* The user the request's Authorization header proves; empty if none. */
  std::string user(SoupServerMessage *message) const;

  /* Adds the challenges this client may answer to a 401 reply. */
  void challenge(SoupServerMessage *message) const;

private:
  bool basic_allowed(SoupServerMessage *message) const;
  static char *digest_password(SoupAuthDomain *domain, SoupServerMessage *, const char *user,
                               gpointer data);
  static gboolean basic_check(SoupAuthDomain *, SoupServerMessage *, const char *user,
                              const char *password, gpointer data);

  std::vector<wsptzmd_host::credential> users;
  SoupAuthDomain *digest = nullptr;
  SoupAuthDomain *basic = nullptr;
  GInetAddressMask *basic_from = nullptr;
};

#endif
