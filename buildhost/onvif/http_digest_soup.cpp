// SPDX-License-Identifier: MIT
#include "http_digest_soup.h"

// Carries a libsoup message's method, path with query, and Authorization header to http_digest,
// and its challenge back as a 401. Both directions use the monotonic clock, as nonce ages are
// differences between the two times.
digest_verdict http_digest_check(http_digest &digest, SoupServerMessage *message, std::string *user)
{
  GUri *uri = soup_server_message_get_uri(message);
  const char *query = g_uri_get_query(uri);
  std::string target = g_uri_get_path(uri);
  if (query)
    target += std::string("?") + query;
  const char *authorization = soup_message_headers_get_one(
      soup_server_message_get_request_headers(message), "Authorization");
  return digest.verify(soup_server_message_get_method(message), target.c_str(), authorization,
                       g_get_monotonic_time(), user);
}

// Replacing the header discards earlier challenges, so a caller offering another scheme appends it
// afterwards.
void http_digest_challenge(http_digest &digest, SoupServerMessage *message, bool stale)
{
  soup_server_message_set_status(message, SOUP_STATUS_UNAUTHORIZED, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(message),
                               "WWW-Authenticate",
                               digest.challenge(stale, g_get_monotonic_time()).c_str());
}
