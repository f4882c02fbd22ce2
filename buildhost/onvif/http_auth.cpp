// SPDX-License-Identifier: MIT
#include "http_auth.h"

#include "constant_time.h"
#include "http_digest_soup.h"

using namespace wsptzmd_host;

// Proves a request's user by Digest, or by Basic when the client's address lies inside the allowed
// mask, and writes the matching 401 challenges. user() picks the scheme from the Authorization
// header; a null digest turns both it and challenge() into no-ops. The users are kept here for
// Basic alone, and their passwords are wiped on destruction.
http_auth::http_auth(http_digest *services_digest, std::vector<credential> given)
    : digest(services_digest), users(std::move(given))
{
}

http_auth::~http_auth()
{
  g_clear_object(&basic_from);
  for (credential &c : users)
    explicit_bzero(&c.password[0], c.password.size());
}

void http_auth::allow_basic(GInetAddressMask *mask)
{
  std::lock_guard<std::mutex> hold(lock);
  g_clear_object(&basic_from);
  if (mask)
    basic_from = G_INET_ADDRESS_MASK(g_object_ref(mask));
}

bool http_auth::basic_allowed(SoupServerMessage *message) const
{
  // Held through the match too, since allow_basic() on another thread could drop the last
  // reference to the mask.
  std::lock_guard<std::mutex> hold(lock);
  if (!basic_from || !digest)
    return false;
  GSocketAddress *remote = soup_server_message_get_remote_address(message);
  return G_IS_INET_SOCKET_ADDRESS(remote) &&
         g_inet_address_mask_matches(
             basic_from, g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
}

std::string http_auth::basic_user(const char *credentials) const
{
  gsize length = 0;
  g_autofree guchar *decoded = g_base64_decode(credentials, &length);
  const std::string text(reinterpret_cast<const char *>(decoded), length);
  const std::size_t colon = text.find(':');
  std::string found;
  // The first colon ends the name, so a password may hold colons: "ann:a:b" is user "ann" with
  // password "a:b".
  if (colon != std::string::npos) {
    const std::string name = text.substr(0, colon), password = text.substr(colon + 1);
    for (const credential &c : users)
      if (c.user == name && onvif::equal_in_constant_time(c.password, password))
        found = name;
  }
  if (decoded)
    explicit_bzero(decoded, length);
  return found;
}

std::string http_auth::user(SoupServerMessage *message, bool *stale) const
{
  *stale = false;
  if (!digest)
    return "";
  const char *authorization = soup_message_headers_get_one(
      soup_server_message_get_request_headers(message), "Authorization");
  // Basic never sets *stale, and from an address outside the mask its credentials are not even
  // decoded.
  if (authorization && g_ascii_strncasecmp(authorization, "Basic ", 6) == 0)
    return basic_allowed(message) ? basic_user(authorization + 6) : "";
  std::string name;
  const digest_verdict verdict = http_digest_check(*digest, message, &name);
  *stale = verdict == digest_verdict::stale;
  return verdict == digest_verdict::ok ? name : "";
}

void http_auth::challenge(SoupServerMessage *message, bool stale) const
{
  if (!digest)
    return;
  // This must come before Basic is appended: it replaces the WWW-Authenticate header and would
  // remove a challenge added earlier.
  http_digest_challenge(*digest, message, stale);
  if (basic_allowed(message)) {
    const std::string basic = "Basic realm=\"" + digest->realm() + "\", charset=\"UTF-8\"";
    soup_message_headers_append(soup_server_message_get_response_headers(message),
                                "WWW-Authenticate", basic.c_str());
  }
}
