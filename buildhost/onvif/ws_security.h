// SPDX-License-Identifier: MIT
/* WS-Security UsernameToken with PasswordDigest: the digest checked, the
 * Created time within a window of now, and each nonce taken once. */
#ifndef WSPTZMD_ONVIF_WS_SECURITY_H
#define WSPTZMD_ONVIF_WS_SECURITY_H

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <glib.h>
#include <libxml/tree.h>

#include "credentials_file.h"

namespace onvif {

constexpr const char *WSSE_NS =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char *WSU_NS =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

/* How far Created may lie from now, either way. */
constexpr gint64 TOKEN_WINDOW_US = 5 * 60 * G_USEC_PER_SEC;
/* The nonces remembered at most. */
constexpr std::size_t REPLAY_CACHE_ENTRIES = 8192;

enum class token_check { ok, absent, refused };

class username_token_verifier {
public:
  explicit username_token_verifier(std::vector<wsptzmd_host::credential> users);
  ~username_token_verifier();

  /* The UsernameToken of `header` (may be null): absent when it has none;
   * ok with `user` set when it proves one of the users and was not seen
   * before; refused otherwise. */
  token_check check(const xmlNode *header, gint64 now_us, std::string *user);

private:
  bool remember(const std::string &nonce, gint64 created_us, gint64 now_us);

  std::vector<wsptzmd_host::credential> users;
  /* The nonces seen with their Created times, oldest first. Once the cache
   * is full the oldest is forgotten and no token created at or before it
   * is taken any more, so that a forgotten nonce cannot come back. */
  std::unordered_set<std::string> seen;
  std::multimap<gint64, std::string> by_created;
  gint64 floor_us = G_MININT64;
};

/* Base64(SHA1(nonce + created + password)), for the tests' clients too. */
std::string password_digest(const std::string &nonce, const std::string &created,
                            const std::string &password);

} // namespace onvif

#endif
