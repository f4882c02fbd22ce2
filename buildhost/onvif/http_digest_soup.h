// SPDX-License-Identifier: MIT
/*
 * http_digest on a libsoup server message: what its Authorization header
 * proves, and the 401 challenge. A handler on the camera's HTTP port that
 * needs a user does
 *
 *   std::string user;
 *   const digest_verdict v = http_digest_check(digest, message, &user);
 *   if (v != digest_verdict::ok) { http_digest_challenge(digest, message,
 *     v == digest_verdict::stale); return; }
 *
 * with the server's one http_digest, so that a nonce it issued is good on
 * every path and taken once across them.
 */
#ifndef WSPTZMD_ONVIF_HTTP_DIGEST_SOUP_H
#define WSPTZMD_ONVIF_HTTP_DIGEST_SOUP_H

#include <string>

#include <libsoup/soup.h>

#include "http_digest.h"

digest_verdict http_digest_check(http_digest &digest, SoupServerMessage *message,
                                 std::string *user);

/* Sets the status to 401 and adds the challenge; the body is the caller's. */
void http_digest_challenge(http_digest &digest, SoupServerMessage *message, bool stale);

#endif
