// SPDX-License-Identifier: MIT
#include "ws_security.h"

#include <cstring>
#include <memory>

#include "constant_time.h"
#include "xml_text.h"

using namespace wsptzmd_host;

namespace onvif {

namespace {

constexpr const char *PASSWORD_DIGEST_TYPE = "http://docs.oasis-open.org/wss/2004/01/"
                                             "oasis-200401-wss-username-token-profile-1.0#"
                                             "PasswordDigest";

/* Strict Base64: g_base64_decode skips what it does not know. */
bool decode_base64(const std::string &text, std::string *out)
{
  // Base64 comes in groups of four characters. The size is at least 4 from here on, so the size()
  // - 2 below cannot wrap around.
  if (text.empty() || text.size() % 4 != 0 || text.size() > 1024)
    return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // '=' may stand last, or last but one when the last is '=' too: "QQ==" passes, "QQ=A" does
    // not.
    const bool pad =
        c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text[text.size() - 1] == '=');
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && !pad)
      return false;
  }
  gsize length = 0;
  g_autofree guchar *bytes = g_base64_decode(text.c_str(), &length);
  out->assign(reinterpret_cast<const char *>(bytes), length);
  return true;
}

bool parse_created(const std::string &text, gint64 *us)
{
  if (text.empty() || text.size() > 64)
    return false;
  return parse_utc_date_time(text, us);
}

// The 20 raw bytes of the hash, not hexadecimal text, because the Base64 of the digest is made
// from the bytes themselves.
std::string sha1(const std::string &data)
{
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(checksum, reinterpret_cast<const guchar *>(data.data()),
                    static_cast<gssize>(data.size()));
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  return std::string(reinterpret_cast<const char *>(digest), length);
}

} // namespace

std::string password_digest(const std::string &nonce, const std::string &created,
                            const std::string &password)
{
  std::string material = nonce + created + password;
  const std::string digest = sha1(material);
  // The joined string holds the password in clear text. explicit_bzero is used because a plain
  // memset before the string dies could be optimised away.
  explicit_bzero(&material[0], material.size());
  g_autofree char *text =
      g_base64_encode(reinterpret_cast<const guchar *>(digest.data()), digest.size());
  return text;
}

username_token_verifier::username_token_verifier(std::vector<credential> given)
    : users(std::move(given))
{
}

// Wipes the verifier's own passwords before their memory is given back.
username_token_verifier::~username_token_verifier()
{
  for (credential &c : users)
    explicit_bzero(&c.password[0], c.password.size());
}

token_check username_token_verifier::check(const xmlNode *header, gint64 now_us, std::string *user)
{
  const xmlNode *security = child(header, "Security", WSSE_NS);
  const xmlNode *token = child(security, "UsernameToken", WSSE_NS);
  // child() takes a null parent and returns null, so a missing header ends here as absent. A
  // Security block without a UsernameToken counts as refused instead.
  if (!token)
    return security ? token_check::refused : token_check::absent;
  const xmlNode *name = child(token, "Username", WSSE_NS);
  const xmlNode *password = child(token, "Password", WSSE_NS);
  const xmlNode *nonce = child(token, "Nonce", WSSE_NS);
  const xmlNode *created = child(token, "Created", WSU_NS);
  std::string type;
  /* Only the digest: a password in clear text would cross the network. */
  if (!name || !password || !nonce || !created || !attribute(password, "Type", &type) ||
      type != PASSWORD_DIGEST_TYPE)
    return token_check::refused;

  std::string nonce_bytes, given_digest;
  gint64 created_us = 0;
  // The text is kept beside the parsed time because the digest covers the characters the client
  // wrote, while the window and the replay cache need the number.
  const std::string created_text = text_of(created);
  if (!decode_base64(text_of(nonce), &nonce_bytes) ||
      !decode_base64(text_of(password), &given_digest) || !parse_created(created_text, &created_us))
    return token_check::refused;
  // Both ends are included: a Created exactly five minutes before or after now still passes.
  if (created_us < now_us - TOKEN_WINDOW_US || created_us > now_us + TOKEN_WINDOW_US)
    return token_check::refused;

  const std::string user_name = text_of(name);
  // The first entry with the name decides; a later one with the same name is not tried.
  const credential *match = nullptr;
  for (const credential &c : users)
    if (c.user == user_name) {
      match = &c;
      break;
    }
  if (!match)
    return token_check::refused;
  std::string expected;
  // Decoded so that raw bytes are compared with raw bytes. The result needs no check, since 20
  // bytes encode to 28 well-formed characters.
  decode_base64(password_digest(nonce_bytes, created_text, match->password), &expected);
  if (!equal_in_constant_time(expected, given_digest))
    return token_check::refused;
  /* Only a proven token enters the cache: a stranger cannot fill it. */
  if (!remember(nonce_bytes, created_us, now_us))
    return token_check::refused;
  *user = user_name;
  // The user's name is written on this path only, so the caller must not read it after any other
  // result.
  return token_check::ok;
}

// Takes a nonce once and returns false when it must be refused. The set answers whether a nonce
// was seen and the multimap gives the order of age. Both hold the same nonces, so each insertion
// or removal must touch both.
bool username_token_verifier::remember(const std::string &nonce, gint64 created_us, gint64 now_us)
{
  // The floor starts at the lowest possible value and refuses practically nothing until a full
  // cache has dropped an entry.
  if (created_us <= floor_us)
    return false;
  /* Tokens older than the window are refused anyway. */
  while (!by_created.empty() && by_created.begin()->first < now_us - TOKEN_WINDOW_US) {
    // The set entry goes first, because the nonce to erase is read from the multimap entry.
    seen.erase(by_created.begin()->second);
    by_created.erase(by_created.begin());
  }
  if (seen.count(nonce))
    return false;
  if (seen.size() >= REPLAY_CACHE_ENTRIES) {
    // With the cache full of tokens still inside the window, the oldest makes room and its time
    // becomes the floor. If it was created at second 100, new tokens from second 100 or earlier
    // are refused and one from 101 is kept.
    floor_us = by_created.begin()->first;
    seen.erase(by_created.begin()->second);
    by_created.erase(by_created.begin());
    // Checked again because the floor has just risen: the new token may itself be as old as the
    // one dropped.
    if (created_us <= floor_us)
      return false;
  }
  seen.insert(nonce);
  by_created.emplace(created_us, nonce);
  return true;
}

} // namespace onvif
