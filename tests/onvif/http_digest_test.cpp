// SPDX-License-Identifier: MIT
/* HTTP Digest on its own clock: what a captured or made-up answer gets,
 * nonces at their expiry and at the table's bound. */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "http_digest.h"

using namespace wsptzmd_host;

namespace {

constexpr const char *REALM = "test-realm";
constexpr const char *USER = "operator";
constexpr const char *PASSWORD = "pw-for-tests";
constexpr const char *PATH = "/onvif/ptz_service";
// The digest takes the current time as an argument, so a test moves the clock by adding
// microseconds to T0 instead of waiting.
constexpr gint64 T0 = 1000 * G_USEC_PER_SEC;

std::string md5(const std::string &text)
{
  // GLib returns a newly allocated string of hex digits, which is copied into a std::string and
  // then freed here.
  char *sum =
      g_compute_checksum_for_string(G_CHECKSUM_MD5, text.data(), static_cast<gssize>(text.size()));
  std::string out(sum);
  g_free(sum);
  return out;
}

/* The nonce a challenge offers. */
std::string nonce_of(const std::string &challenge)
{
  // Skips the seven characters of "Digest " so that the parser sees only the parameter list. The
  // table owns the strings it returns, so the nonce is copied before the table is destroyed.
  GHashTable *params = soup_header_parse_param_list(challenge.c_str() + 7);
  std::string out = static_cast<const char *>(g_hash_table_lookup(params, "nonce"));
  g_hash_table_destroy(params);
  return out;
}

/* What a client answers, RFC 7616 with qop=auth (or without qop when
 * `qop` is empty); any field may be changed before the header is made. */
struct answer {
  std::string user = USER, realm = REALM, nonce, uri = PATH, method = "POST";
  std::string qop = "auth", nc = "00000001", cnonce = "0a4f113b", password = PASSWORD;
  std::string algorithm;
  // When not empty, this is sent in place of the computed response, for answers whose response is
  // not a digest at all.
  std::string response_override;

  // The hashes are computed from the fields as they stand at the call. A changed uri, method or
  // nonce therefore gives a response that agrees with the changed value, and a refusal has to come
  // from comparing that value with the request or the nonce table, not from a sum that fails to
  // add up.
  std::string header() const
  {
    const std::string ha1 = md5(user + ":" + realm + ":" + password);
    const std::string ha2 = md5(method + ":" + uri);
    // Without qop the sum covers only HA1, nonce and HA2; with it the count, cnonce and qop go in
    // between. The header below leaves out the same three fields when qop is empty, so both sides
    // hash the same text.
    const std::string response = !response_override.empty()
                                     ? response_override
                                     : md5(qop.empty() ? ha1 + ":" + nonce + ":" + ha2
                                                       : ha1 + ":" + nonce + ":" + nc + ":" +
                                                             cnonce + ":" + qop + ":" + ha2);
    std::string out = "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" +
                      nonce + "\", uri=\"" + uri + "\", response=\"" + response + "\"";
    if (!qop.empty())
      out += ", qop=" + qop + ", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    if (!algorithm.empty())
      out += ", algorithm=" + algorithm;
    return out;
  }
};

struct digest_fixture : ::testing::Test {
  // Small limits bring both edges within reach: a nonce lives 60 seconds, and a fifth one pushes
  // out the oldest of four. The method is called while `digest` is being initialised, so it must
  // not read members of the fixture.
  http_digest_limits limits()
  {
    http_digest_limits l;
    l.nonce_lifetime_us = 60 * G_USEC_PER_SEC;
    l.max_nonces = 4;
    return l;
  }
  // The second user lets a test pair a known name with a password that belongs to someone else.
  http_digest digest{std::vector<credential>{{USER, PASSWORD}, {"viewer", "other"}}, REALM,
                     limits()};

  // Each call makes the digest issue another nonce, which takes one of the four places in its
  // table. A test that needs an older nonce must count the calls made since.
  answer fresh(gint64 now = T0)
  {
    answer a;
    a.nonce = nonce_of(digest.challenge(false, now));
    return a;
  }
  // `method` and `target` describe the request that arrived, while the answer's own method and uri
  // went into its hash; keeping them apart lets a test carry an answer to another request. The
  // user name must be set on ok and stay empty otherwise. An accepted answer is expected to be
  // from USER, so this helper does not suit a successful login as "viewer".
  digest_verdict verify(const answer &a, gint64 now = T0, const char *method = "POST",
                        const char *target = PATH)
  {
    std::string user;
    const digest_verdict v = digest.verify(method, target, a.header().c_str(), now, &user);
    EXPECT_EQ(user, v == digest_verdict::ok ? USER : "");
    return v;
  }
};

TEST_F(digest_fixture, ANonceServesRisingCountsOnceEach)
{
  answer a = fresh();
  EXPECT_EQ(verify(a), digest_verdict::ok);
  /* The very header again: a replay. */
  EXPECT_EQ(verify(a), digest_verdict::stale);
  // Counts may skip: 3 is taken straight after 1. After that, 2 is stale although it was never
  // used, because it is below the highest count seen.
  a.nc = "00000003";
  EXPECT_EQ(verify(a), digest_verdict::ok);
  a.nc = "00000002";
  EXPECT_EQ(verify(a), digest_verdict::stale);
  a.nc = "00000004";
  // One second short of the 60 second lifetime, so the nonce still serves.
  EXPECT_EQ(verify(a, T0 + 59 * G_USEC_PER_SEC), digest_verdict::ok);
}

TEST_F(digest_fixture, WrongOrForeignAnswersAreRefused)
{
  struct refusal {
    const char *what;
    void (*change)(answer &);
  };
  const refusal cases[] = {
      {"wrong password", [](answer &a) { a.password = "guess"; }},
      {"another user's password", [](answer &a) { a.user = "viewer"; }},
      {"unknown user", [](answer &a) { a.user = "nobody"; }},
      {"another realm", [](answer &a) { a.realm = "elsewhere"; }},
      {"another path", [](answer &a) { a.uri = "/onvif/device_service"; }},
      {"the path with a query", [](answer &a) { a.uri = std::string(PATH) + "?x=1"; }},
      {"another method", [](answer &a) { a.method = "GET"; }},
      {"a made-up nonce of the right form",
       [](answer &a) { a.nonce.replace(a.nonce.size() - 4, 4, "0000"); }},
      {"a made-up nonce", [](answer &a) { a.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093"; }},
      {"a count of zero", [](answer &a) { a.nc = "00000000"; }},
      {"a count that is no count", [](answer &a) { a.nc = "1"; }},
      {"qop auth-int, not offered", [](answer &a) { a.qop = "auth-int"; }},
      {"another algorithm", [](answer &a) { a.algorithm = "SHA-256"; }},
      {"a response of the wrong length", [](answer &a) { a.response_override = "abc"; }},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own nonce, so it makes no difference that the table forgets those of
    // earlier cases along the way.
    const answer right = fresh();
    answer changed = right;
    c.change(changed);
    EXPECT_EQ(verify(changed), digest_verdict::refused);
    /* A refusal spends nothing: the nonce and its count still admit. */
    EXPECT_EQ(verify(right), digest_verdict::ok);
  }
}

TEST_F(digest_fixture, TheAnswerCoversTheRequestItCameWith)
{
  /* Right for the path it names, carried to another request. */
  const answer a = fresh();
  // The header is unchanged in all three calls and only the request differs. The matching request
  // comes last, which also shows that the two refusals did not use up count 1.
  EXPECT_EQ(verify(a, T0, "POST", "/onvif/device_service"), digest_verdict::refused);
  EXPECT_EQ(verify(a, T0, "PUT", PATH), digest_verdict::refused);
  EXPECT_EQ(verify(a, T0, "POST", PATH), digest_verdict::ok);
}

TEST_F(digest_fixture, ExpiredAndForgottenNoncesAreStale)
{
  const answer expiring = fresh();
  // A nonce is already expired at exactly its lifetime: 59 seconds passes in the test above, 60
  // does not.
  EXPECT_EQ(verify(expiring, T0 + 60 * G_USEC_PER_SEC), digest_verdict::stale);

  /* The table holds four: the first of five is forgotten. */
  const answer first = fresh();
  for (int i = 0; i < 4; ++i)
    fresh();
  EXPECT_EQ(verify(first), digest_verdict::stale);
  /* Stale is for the right password only. */
  answer guess = first;
  // The nonce is the same forgotten one, so only the password separates this refusal from the
  // stale answer before it.
  guess.password = "guess";
  EXPECT_EQ(verify(guess), digest_verdict::refused);

  EXPECT_NE(digest.challenge(true, T0).find(", stale=true"), std::string::npos);
  EXPECT_EQ(digest.challenge(false, T0).find("stale"), std::string::npos);
}

TEST_F(digest_fixture, WithoutQopANonceIsTakenOnce)
{
  // With no qop the header carries no count, so a second use cannot be told from a replay and the
  // nonce serves a single request.
  answer a = fresh();
  a.qop.clear();
  EXPECT_EQ(verify(a), digest_verdict::ok);
  EXPECT_EQ(verify(a), digest_verdict::stale);
}

TEST_F(digest_fixture, NoDigestIsAbsent)
{
  std::string user;
  EXPECT_EQ(digest.verify("POST", PATH, nullptr, T0, &user), digest_verdict::absent);
  EXPECT_EQ(digest.verify("POST", PATH, "Basic b3BlcmF0b3I6cHc=", T0, &user),
            digest_verdict::absent);
  // No header, or one of another scheme, counts as no Digest attempt. Once the scheme is Digest,
  // unusable parameters are a refusal instead.
  EXPECT_EQ(digest.verify("POST", PATH, "Digest garbage", T0, &user), digest_verdict::refused);
}

TEST(HttpDigest, ChallengeOffersQopAuthInMd5)
{
  http_digest digest(std::vector<credential>{{USER, PASSWORD}}, REALM);
  const std::string challenge = digest.challenge(false, T0);
  EXPECT_EQ(challenge.rfind("Digest realm=\"test-realm\", nonce=\"", 0), 0u) << challenge;
  EXPECT_NE(challenge.find("qop=\"auth\""), std::string::npos);
  EXPECT_NE(challenge.find("algorithm=MD5"), std::string::npos);
  // Two challenges made at the same instant must still differ in their nonce, so it cannot depend
  // on the time alone.
  EXPECT_NE(nonce_of(challenge), nonce_of(digest.challenge(false, T0)));
  EXPECT_EQ(challenge.find(PASSWORD), std::string::npos);
}

} // namespace
