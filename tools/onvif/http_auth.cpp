// SPDX-License-Identifier: MIT
#include "http_auth.h"

#include <cstring>

using namespace wsptzmd_host;

namespace {

// Checks a request's user against a fixed list through two libsoup authentication domains, Digest
// and Basic. user() picks the domain from the Authorization header, and libsoup then calls back
// into this class for the stored password. Basic is accepted and offered only to clients inside
// the allowed address mask. With no users neither domain exists, and that null state is what
// switches authentication off.
constexpr const char *REALM = "wsptzmd-camera";

/* Takes as long whatever the first differing byte, so that the time of
 * a refusal tells nothing of the password. */
bool same_secret(const std::string &expected, const char *given)
{
  const std::size_t length = std::strlen(given);
  unsigned char difference = length == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % (expected.size() + 1)]);
  return difference == 0;
}

} // namespace

http_auth::http_auth(std::vector<credential> given) : users(std::move(given))
{
  if (users.empty())
    return;
  digest = soup_auth_domain_digest_new("realm", REALM, nullptr);
  soup_auth_domain_digest_set_auth_callback(digest, digest_password, this, nullptr);
  basic = soup_auth_domain_basic_new("realm", REALM, nullptr);
  soup_auth_domain_basic_set_auth_callback(basic, basic_check, this, nullptr);
}

http_auth::~http_auth()
{
  // The domains go first, as their callbacks read the users whose passwords are wiped below.
  g_clear_object(&digest);
  g_clear_object(&basic);
  g_clear_object(&basic_from);
  for (credential &c : users)
    explicit_bzero(&c.password[0], c.password.size());
}

void http_auth::allow_basic(GInetAddressMask *mask)
{
  // Replaces any earlier mask; null leaves none, so Basic is refused everywhere.
  g_clear_object(&basic_from);
  if (mask)
    basic_from = G_INET_ADDRESS_MASK(g_object_ref(mask));
}

bool http_auth::basic_allowed(SoupServerMessage *message) const
{
  if (!basic_from)
    return false;
  GSocketAddress *remote = soup_server_message_get_remote_address(message);
  return G_IS_INET_SOCKET_ADDRESS(remote) &&
         g_inet_address_mask_matches(
             basic_from, g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(remote)));
}

std::string http_auth::user(SoupServerMessage *message) const
{
  SoupMessageHeaders *headers = soup_server_message_get_request_headers(message);
  const char *authorization = soup_message_headers_get_one(headers, "Authorization");
  if (!digest || !authorization)
    return "";
  SoupAuthDomain *domain = digest;
  // The scheme is matched without regard to case. Anything that is not Basic goes to the Digest
  // domain, which refuses what it cannot read.
  if (g_ascii_strncasecmp(authorization, "Basic ", 6) == 0) {
    if (!basic_allowed(message))
      return "";
    domain = basic;
  }
  char *name = soup_auth_domain_accepts(domain, message);
  std::string out = name ? name : "";
  g_free(name);
  return out;
}

void http_auth::challenge(SoupServerMessage *message) const
{
  if (!digest)
    return;
  soup_auth_domain_challenge(digest, message);
  // Uses the same test as user(), so Basic is not offered to a client whose Basic answer would be
  // refused.
  if (basic_allowed(message))
    soup_auth_domain_challenge(basic, message);
}

char *http_auth::digest_password(SoupAuthDomain *domain, SoupServerMessage *, const char *user,
                                 gpointer data)
{
  const auto *self = static_cast<const http_auth *>(data);
  for (const credential &c : self->users)
    if (c.user == user)
      return soup_auth_domain_digest_encode_password(user, soup_auth_domain_get_realm(domain),
                                                     c.password.c_str());
  // Null tells libsoup that the user is unknown, and the request is not accepted.
  return nullptr;
}

gboolean http_auth::basic_check(SoupAuthDomain *, SoupServerMessage *, const char *user,
                                const char *password, gpointer data)
{
  const auto *self = static_cast<const http_auth *>(data);
  for (const credential &c : self->users)
    if (c.user == user)
      return same_secret(c.password, password);
  return FALSE;
}
