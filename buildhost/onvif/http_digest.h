// SPDX-License-Identifier: MIT
/*
 * HTTP Digest (MD5, qop=auth) that a captured header cannot replay: the
 * server issues every nonce itself, remembers a bounded number of them for
 * a bounded time, takes each nonce count once and in rising order, and
 * binds the answer to the request's method and path.
 *
 * Whatever serves HTTP on the camera's port checks its requests here, so
 * that one rule admits a client everywhere: verify() the Authorization
 * header of each request that needs a user, and answer one without a
 * user 401 with challenge() as WWW-Authenticate (stale when verify() said
 * so). http_digest_soup.h does both for a libsoup server message.
 */
#ifndef WSPTZMD_ONVIF_HTTP_DIGEST_H
#define WSPTZMD_ONVIF_HTTP_DIGEST_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <glib.h>

#include "credentials_file.h"

struct http_digest_limits {
  gint64 nonce_lifetime_us = 5 * 60 * G_USEC_PER_SEC; /* from its issue */
  std::size_t max_nonces = 1024;                      /* the oldest is forgotten past it */
};

enum class digest_verdict {
  absent,  /* no Digest credentials */
  ok,      /* the user is proven */
  stale,   /* right password, but a nonce or count no longer good: challenge with stale=true */
  refused, /* anything else */
};

class http_digest {
public:
  http_digest(std::vector<wsptzmd_host::credential> users, std::string realm,
              const http_digest_limits &limits = http_digest_limits());
  ~http_digest();
  http_digest(const http_digest &) = delete;
  http_digest &operator=(const http_digest &) = delete;

  /* The Authorization header `authorization` (may be null) of a request
   * with `method` on `target` (the path and query the request line named),
   * at monotonic time `now_us`; `user` is set when ok. Safe from any
   * thread. */
  digest_verdict verify(const char *method, const char *target, const char *authorization,
                        gint64 now_us, std::string *user);

  /* A WWW-Authenticate value with a nonce issued now. */
  std::string challenge(bool stale, gint64 now_us);

  const std::string &realm() const { return realm_name; }

private:
  struct nonce_state {
    gint64 issued_us;
    std::uint32_t last_count; /* 0: none taken yet */
  };
  std::string new_nonce(gint64 now_us);
  bool ours(const std::string &nonce) const;
  void forget_expired(gint64 now_us);
  const wsptzmd_host::credential *find_user(const std::string &name) const;

  std::vector<wsptzmd_host::credential> users;
  std::string realm_name;
  http_digest_limits limits;
  guint8 key[32]; /* signs the nonces, so that one we forgot is told from a made-up one */
  std::mutex lock;
  std::unordered_map<std::string, nonce_state> nonces;
  std::multimap<gint64, std::string> by_issue;
};

#endif
