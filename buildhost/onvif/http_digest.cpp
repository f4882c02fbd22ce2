// SPDX-License-Identifier: MIT
#include "http_digest.h"

#include <cstring>

#include <libsoup/soup.h>
#include <sys/random.h>

#include "constant_time.h"

using namespace wsptzmd_host;

namespace {

// Issues Digest nonces and verifies the answers computed from them. challenge() makes a signed
// nonce, records it in nonces and by_issue, and returns the header value; verify() recomputes the
// response from the stored password, checks the nonce's signature, then looks the nonce up and
// raises its count. The two containers describe the same nonces and are touched only under lock.
// Users, realm, limits and key stay as the constructor left them until destruction, so they are
// read without it.
constexpr std::size_t STAMP_HEX = 16, RANDOM_BYTES = 8, MAC_BYTES = 16;
// 16 digits of time, 16 of random bytes and 32 of MAC: 64 in all.
constexpr std::size_t NONCE_HEX = STAMP_HEX + 2 * RANDOM_BYTES + 2 * MAC_BYTES;

void fill_random(void *buffer, std::size_t length)
{
  auto *out = static_cast<guint8 *>(buffer);
  while (length > 0) {
    // getrandom may return fewer bytes than asked, so the loop continues behind them. g_error ends
    // the process, so no key or nonce is built from an unfilled buffer.
    const ssize_t got = getrandom(out, length, 0);
    if (got < 0)
      g_error("no random bytes for the HTTP Digest nonces: %s", g_strerror(errno));
    out += got;
    length -= static_cast<std::size_t>(got);
  }
}

std::string hex(const guint8 *bytes, std::size_t length)
{
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += DIGITS[bytes[i] >> 4];
    out += DIGITS[bytes[i] & 15];
  }
  return out;
}

std::string md5(const std::string &text)
{
  g_autofree char *sum =
      g_compute_checksum_for_string(G_CHECKSUM_MD5, text.data(), static_cast<gssize>(text.size()));
  return sum;
}

/* The nonce's first part signed with the server's key. */
std::string nonce_mac(const guint8 *key, std::size_t key_length, const std::string &head)
{
  g_autoptr(GHmac) hmac = g_hmac_new(G_CHECKSUM_SHA256, key, key_length);
  g_hmac_update(hmac, reinterpret_cast<const guchar *>(head.data()),
                static_cast<gssize>(head.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_hmac_get_digest(hmac, digest, &length);
  // Half of the 32-byte HMAC is kept, which gives the 32 digits that NONCE_HEX counts on.
  return hex(digest, MAC_BYTES);
}

/* An nc value: exactly 8 hex digits, above 0. */
bool parse_count(const char *text, std::uint32_t *count)
{
  // Eight digits fill 32 bits exactly, so the shifts below lose nothing: "0000000a" gives 10.
  if (!text || std::strlen(text) != 8)
    return false;
  std::uint32_t value = 0;
  for (const char *c = text; *c; ++c) {
    if (!g_ascii_isxdigit(*c))
      return false;
    value = value << 4 | static_cast<std::uint32_t>(g_ascii_xdigit_value(*c));
  }
  *count = value;
  return value > 0;
}

// The pointers lead into the parsed parameter table and die with it; a parameter the client left
// out is null.
struct answer {
  const char *user, *realm, *nonce, *uri, *response, *qop, *nc, *cnonce, *algorithm;
};

answer fields_of(GHashTable *params)
{
  auto get = [params](const char *name) {
    return static_cast<const char *>(g_hash_table_lookup(params, name));
  };
  return {get("username"), get("realm"), get("nonce"),  get("uri"),      get("response"),
          get("qop"),      get("nc"),    get("cnonce"), get("algorithm")};
}

std::string expected_response(const std::string &ha1, const char *method, const answer &a)
{
  const std::string ha2 = md5(std::string(method) + ":" + a.uri);
  // Without qop the hash leaves out nc and cnonce, which may be null then; with qop verify() has
  // already made sure of both.
  if (!a.qop)
    return md5(ha1 + ":" + a.nonce + ":" + ha2);
  return md5(ha1 + ":" + a.nonce + ":" + a.nc + ":" + a.cnonce + ":" + a.qop + ":" + ha2);
}

} // namespace

http_digest::http_digest(std::vector<credential> given, std::string realm,
                         const http_digest_limits &l)
    : users(std::move(given)), realm_name(std::move(realm)), limits(l)
{
  fill_random(key, sizeof key);
}

http_digest::~http_digest()
{
  for (credential &c : users)
    explicit_bzero(&c.password[0], c.password.size());
  explicit_bzero(key, sizeof key);
}

const credential *http_digest::find_user(const std::string &name) const
{
  for (const credential &c : users)
    if (c.user == name)
      return &c;
  return nullptr;
}

std::string http_digest::new_nonce(gint64 now_us)
{
  guint8 stamp[8];
  for (int i = 0; i < 8; ++i)
    stamp[i] = static_cast<guint8>(static_cast<guint64>(now_us) >> (56 - 8 * i));
  guint8 random[RANDOM_BYTES];
  fill_random(random, sizeof random);
  const std::string head = hex(stamp, sizeof stamp) + hex(random, sizeof random);
  return head + nonce_mac(key, sizeof key, head);
}

// Recomputes the MAC over the nonce's first 32 digits and compares it with the last 32, so a nonce
// is recognised even after its entry was forgotten.
bool http_digest::ours(const std::string &nonce) const
{
  if (nonce.size() != NONCE_HEX)
    return false;
  const std::string head = nonce.substr(0, NONCE_HEX - 2 * MAC_BYTES);
  return onvif::equal_in_constant_time(nonce_mac(key, sizeof key, head), nonce.substr(head.size()));
}

void http_digest::forget_expired(gint64 now_us)
{
  // by_issue is sorted by time, so the front is the oldest and the loop can stop at the first
  // entry that is neither expired nor over the limit.
  while (!by_issue.empty() && (by_issue.begin()->first + limits.nonce_lifetime_us <= now_us ||
                               nonces.size() > limits.max_nonces)) {
    // The key is read from the by_issue entry, so that entry has to go second.
    nonces.erase(by_issue.begin()->second);
    by_issue.erase(by_issue.begin());
  }
}

std::string http_digest::challenge(bool stale, gint64 now_us)
{
  std::string nonce = new_nonce(now_us);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Count 0 lets any valid nc, which is at least 1, be the first. Trimming after the insertion
    // keeps the total within max_nonces.
    nonces[nonce] = {now_us, 0};
    by_issue.emplace(now_us, nonce);
    forget_expired(now_us);
  }
  g_autoptr(GString) out = g_string_new("Digest ");
  soup_header_g_string_append_param_quoted(out, "realm", realm_name.c_str());
  g_string_append(out, ", ");
  soup_header_g_string_append_param_quoted(out, "nonce", nonce.c_str());
  g_string_append(out, ", qop=\"auth\", algorithm=MD5");
  if (stale)
    g_string_append(out, ", stale=true");
  return std::string(out->str, out->len);
}

digest_verdict http_digest::verify(const char *method, const char *target,
                                   const char *authorization, gint64 now_us, std::string *user)
{
  if (!authorization || g_ascii_strncasecmp(authorization, "Digest ", 7) != 0)
    return digest_verdict::absent;
  GHashTable *params = soup_header_parse_param_list(authorization + 7);
  const answer a = fields_of(params);
  digest_verdict verdict = digest_verdict::refused;
  const credential *known = a.user ? find_user(a.user) : nullptr;
  const bool well_formed = known && a.realm && realm_name == a.realm && a.nonce && a.uri &&
                           a.response &&
                           (!a.algorithm || !g_ascii_strcasecmp(a.algorithm, "MD5")) &&
                           (!a.qop || (!std::strcmp(a.qop, "auth") && a.nc && a.cnonce));
  // An answer without qop has no nc and counts as 1, so it can use a nonce once and only before
  // any other answer has.
  std::uint32_t count = 1;
  /* The answer covers the method and the URI it names; that URI must be
   * the one this request asked for, or it could be carried to another. */
  if (well_formed && !std::strcmp(a.uri, target) && (!a.qop || parse_count(a.nc, &count))) {
    const std::string ha1 = md5(known->user + ":" + realm_name + ":" + known->password);
    const std::string expected = expected_response(ha1, method, a);
    // The password is proven before the nonce is looked up, so stale is told only to a client that
    // knows it; a nonce with a wrong MAC stays refused.
    if (onvif::equal_in_constant_time(expected, a.response) && ours(a.nonce)) {
      std::lock_guard<std::mutex> guard(lock);
      forget_expired(now_us);
      auto found = nonces.find(a.nonce);
      // Counts may skip but not return: after 3, a 5 is taken, and a 4 arriving later is stale.
      if (found != nonces.end() && count > found->second.last_count) {
        found->second.last_count = count;
        *user = known->user;
        verdict = digest_verdict::ok;
      } else {
        verdict = digest_verdict::stale;
      }
    }
  }
  // Only now, as a's strings belong to the table.
  g_hash_table_destroy(params);
  return verdict;
}
