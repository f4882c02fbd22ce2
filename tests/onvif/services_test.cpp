// SPDX-License-Identifier: MIT
/* The parts of the services that a client over HTTP reaches only with
 * effort: the replay cache at its bound, the Created window's edges,
 * durations, who may call what, and a head with no status. */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <gio/gio.h>

#include "onvif_dispatcher.h"
#include "onvif_server.h"
#include "ptz_request.h"
#include "soap_message.h"
#include "ws_security.h"
#include "xml_text.h"
#include "xs_duration.h"

using namespace wsptzmd_host;

namespace {

constexpr gint64 NOW_US = G_GINT64_CONSTANT(1798761600) * G_USEC_PER_SEC; /* 2027-01-01 */
constexpr const char *PASSWORD = "pw-for-tests";

std::string iso_time(gint64 us)
{
  GDateTime *t = g_date_time_new_from_unix_utc(us / G_USEC_PER_SEC);
  // GLib allocates both the date and the formatted text; the text is copied before the two are
  // released.
  char *text = g_date_time_format(t, "%Y-%m-%dT%H:%M:%S.%fZ");
  std::string out = text;
  g_free(text);
  g_date_time_unref(t);
  return out;
}

// Builds a complete token for the user "admin". The digest is taken over the raw nonce bytes,
// while the Nonce element carries them in base64, so the verifier has to decode before it hashes.
// A different `password` gives a well-formed token whose digest is wrong.
std::string security_header(const std::string &nonce, gint64 created_us,
                            const std::string &password = PASSWORD)
{
  // The digest covers Created as text, so the same string must go into both the hash and the
  // element; formatting it twice in different ways would break the match.
  const std::string created = iso_time(created_us);
  char *nonce64 = g_base64_encode(reinterpret_cast<const guchar *>(nonce.data()), nonce.size());
  std::string out =
      "<Security xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-secext-1.0.xsd\"><UsernameToken><Username>admin</Username>"
      "<Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
      onvif::password_digest(nonce, created, password) + "</Password><Nonce>" + nonce64 +
      "</Nonce><Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-utility-1.0.xsd\">" +
      created + "</Created></UsernameToken></Security>";
  g_free(nonce64);
  return out;
}

/* A parsed <Header> holding `content`. */
struct header_doc {
  // XML_PARSE_NONET keeps the parser off the network. The document owns the nodes, so the pointer
  // from root() is valid only as long as this object lives.
  explicit header_doc(const std::string &content)
  {
    const std::string text = "<Header>" + content + "</Header>";
    doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                            XML_PARSE_NONET));
  }
  const xmlNode *root() const { return xmlDocGetRootElement(doc.get()); }
  onvif::doc_ptr doc;
};

// The verifier's clock is held at NOW_US and only the token's Created time moves. The user name is
// dropped, because callers look at the verdict alone.
onvif::token_check check_token(onvif::username_token_verifier &verifier, const std::string &nonce,
                               gint64 created_us, const std::string &password = PASSWORD)
{
  header_doc header(security_header(nonce, created_us, password));
  std::string user;
  return verifier.check(header.root(), NOW_US, &user);
}

TEST(UsernameToken, CreatedWithinTheWindowEitherWay)
{
  struct edge {
    gint64 offset_us;
    onvif::token_check expected;
  };
  // Both ends of the window belong to it: a token exactly TOKEN_WINDOW_US old, or as far in the
  // future, is accepted, and one second more on either side is refused.
  const edge cases[] = {
      {0, onvif::token_check::ok},
      {-onvif::TOKEN_WINDOW_US, onvif::token_check::ok},
      {onvif::TOKEN_WINDOW_US, onvif::token_check::ok},
      {-onvif::TOKEN_WINDOW_US - G_USEC_PER_SEC, onvif::token_check::refused},
      {onvif::TOKEN_WINDOW_US + G_USEC_PER_SEC, onvif::token_check::refused},
  };
  onvif::username_token_verifier verifier(std::vector<credential>{{"admin", PASSWORD}});
  int n = 0;
  for (const edge &e : cases) {
    SCOPED_TRACE(e.offset_us);
    // A new nonce for each case keeps the replay check out of the result, since all cases share
    // one verifier.
    EXPECT_EQ(check_token(verifier, "nonce-" + std::to_string(n++), NOW_US + e.offset_us),
              e.expected);
  }
}

TEST(UsernameToken, WrongPasswordAndMalformedTokensAreRefused)
{
  onvif::username_token_verifier verifier(std::vector<credential>{{"admin", PASSWORD}});
  EXPECT_EQ(check_token(verifier, "n1", NOW_US, "other"), onvif::token_check::refused);
  std::string user;
  header_doc none("<Other/>");
  // A header with no Security element is absent, not refused, so a caller can tell a client that
  // sent no token from one that sent a bad one.
  EXPECT_EQ(verifier.check(none.root(), NOW_US, &user), onvif::token_check::absent);
  std::string text = security_header("n2", NOW_US);
  // Overwrites the four characters after the seven of "<Nonce>". Two bytes encode to exactly four
  // base64 characters, so this replaces the whole encoded nonce with characters outside the base64
  // alphabet and leaves the rest of the token as it was.
  text.replace(text.find("<Nonce>") + 7, 4, "!!!!");
  header_doc bad_nonce(text);
  EXPECT_EQ(verifier.check(bad_nonce.root(), NOW_US, &user), onvif::token_check::refused);
  header_doc empty_security("<Security xmlns=\"http://docs.oasis-open.org/wss/2004/01/"
                            "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/>");
  // An empty Security element does count as an attempt, so it is refused where a missing one is
  // absent.
  EXPECT_EQ(verifier.check(empty_security.root(), NOW_US, &user), onvif::token_check::refused);
  /* The refusals did not spend the nonce of a good token. */
  EXPECT_EQ(check_token(verifier, "n1", NOW_US), onvif::token_check::ok);
  // The good token passed once on the line before; sent again unchanged, it is a replay.
  EXPECT_EQ(check_token(verifier, "n1", NOW_US), onvif::token_check::refused);
}

TEST(UsernameToken, NonceForgottenAtTheBoundIsStillRefused)
{
  onvif::username_token_verifier verifier(std::vector<credential>{{"admin", PASSWORD}});
  /* Created times rise by a millisecond: the first tokens are the oldest. */
  const std::size_t total = onvif::REPLAY_CACHE_ENTRIES + 10;
  // The times start half a window before now. The clock does not move during the test, so a token
  // that passed once cannot fail later for its age; a refusal has to come from the replay check.
  const auto created = [](std::size_t i) {
    return NOW_US - onvif::TOKEN_WINDOW_US / 2 + static_cast<gint64>(i) * 1000;
  };
  // ASSERT stops at the first failure and prints its index, instead of reporting every later token
  // as well.
  for (std::size_t i = 0; i < total; ++i)
    ASSERT_EQ(check_token(verifier, "nonce-" + std::to_string(i), created(i)),
              onvif::token_check::ok)
        << i;
  /* The first nonce was forgotten to keep the bound; its replay is refused
   * all the same, and so is any token no newer than it. */
  EXPECT_EQ(check_token(verifier, "nonce-0", created(0)), onvif::token_check::refused);
  // This nonce was never seen, but its Created is no later than that of tokens already forgotten.
  // The verifier can no longer prove that such a token is new, so it refuses it.
  EXPECT_EQ(check_token(verifier, "fresh-but-old", created(5)), onvif::token_check::refused);
  /* A remembered one is refused as ever. */
  EXPECT_EQ(check_token(verifier, "nonce-" + std::to_string(total - 1), created(total - 1)),
            onvif::token_check::refused);
  // A full cache does not shut out good clients: a new nonce with a later Created is still
  // accepted.
  EXPECT_EQ(check_token(verifier, "fresh", NOW_US + G_USEC_PER_SEC), onvif::token_check::ok);
}

TEST(Duration, ReadsWhatClientsSend)
{
  struct duration_case {
    const char *text;
    bool ok;
    double seconds;
  };
  // The sums are plain: PT1M30.5S is 60 + 30.5 = 90.5 seconds, and P1DT2H is 86400 + 7200 = 93600.
  // Refused are years, which have no fixed length, a fraction on anything but seconds, a sign, a
  // number without a unit, a T with nothing after it, and units that repeat or come out of order,
  // as in PT1M5H.
  const duration_case cases[] = {
      {"PT10S", true, 10},     {"PT1M30.5S", true, 90.5}, {"P1DT2H", true, 93600},
      {"PT0.25S", true, 0.25}, {"PT", false, 0},          {"P", false, 0},
      {"P1Y", false, 0},       {"10S", false, 0},         {"PT1.5M", false, 0},
      {"PT-1S", false, 0},     {"PT1S2", false, 0},       {"P1DT", false, 0},
      {"PTTS", false, 0},      {"PT1H2H", false, 0},      {"PT1M5H", false, 0},
  };
  for (const duration_case &c : cases) {
    SCOPED_TRACE(c.text);
    double seconds = -1;
    EXPECT_EQ(onvif::read_xs_duration(c.text, &seconds), c.ok);
    // The value is compared only on success; this test asks nothing of the output after a refusal.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds);
    }
  }
}

TEST(Float, ReadAsXmlSchemaReadsIt)
{
  struct float_case {
    const char *text;
    bool ok;
    double value;
  };
  // Values are rounded to float before they are widened to double, so "0.1" must equal 0.1f and
  // not the double 0.1. Too small a number becomes 0, but one beyond the largest float, such as
  // 1e39, is refused. Blanks around the number are allowed. INF and NaN are valid xs:float text
  // and are refused here all the same, as are the hex and "infinity" spellings that C's strtod
  // would accept.
  const float_case cases[] = {
      {"0.5", true, 0.5},
      {"-1", true, -1},
      {"+.25", true, 0.25},
      {"1.", true, 1},
      {"1E-3", true, static_cast<double>(1e-3f)},
      {"2.5e+1", true, 25},
      {" 0.5\n", true, 0.5},
      /* A float's value: the nearest float, and 0 below its range. */
      {"0.1", true, static_cast<double>(0.1f)},
      {"4.9e-324", true, 0},
      {"1e-50", true, 0},
      {"-0", true, 0},
      {"3.4e38", true, static_cast<double>(3.4e38f)},
      {"1e39", false, 0},
      {"0x1p-2", false, 0},
      {"0x10", false, 0},
      {"INF", false, 0},
      {"-INF", false, 0},
      {"NaN", false, 0},
      {"inf", false, 0},
      {"infinity", false, 0},
      {"nan(1)", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.5.2", false, 0},
      {"1,5", false, 0},
      {"0.5x", false, 0},
      {"0.5 0.5", false, 0},
      {"\xd9\xa1", false, 0}, /* an Arabic-Indic digit */
  };
  for (const float_case &c : cases) {
    SCOPED_TRACE(c.text);
    // No case in the table reads as -7, so finding it afterwards shows that a refused text wrote
    // nothing.
    double value = -7;
    EXPECT_EQ(onvif::parse_number(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -7) << "a refusal leaves the value alone";
  }
}

/* A head whose status cannot be read and which refuses every move. */
class blind_head : public onvif_backend {
public:
  // The error text is deliberately recognisable: a test below searches the reply for it to check
  // that it does not reach the client.
  char *render_status(const char *, const char *, std::string *error) override
  {
    *error = "no sample";
    return nullptr;
  }
  head_position position() override { return {}; }
  head_limits limits() override { return {}; }
  head_reply absolute_move(std::optional<double>, std::optional<double>, std::optional<gint32>,
                           const head_speed &) override
  {
    return head_reply::refused;
  }
  head_reply relative_move(std::optional<double>, std::optional<double>, std::optional<gint32>,
                           const head_speed &) override
  {
    return head_reply::refused;
  }
  head_reply continuous_move(std::optional<double>, std::optional<double>, std::optional<double>,
                             double) override
  {
    return head_reply::refused;
  }
  void stop(bool, bool) override {}
  bool set_preset(const std::string &, const std::string &, std::string *) override
  {
    return false;
  }
  head_reply goto_preset(const std::string &, const head_speed &) override
  {
    // This differs from the `refused` of the moves, and the dispatcher is expected to turn it into
    // a fault of its own, ter:NoToken.
    return head_reply::no_preset;
  }
  bool remove_preset(const std::string &) override { return false; }
  std::vector<head_preset> presets() override { return {}; }
  head_reply goto_home(const head_speed &) override { return head_reply::refused; }
  void set_home() override {}
  wsptzmd_filter filter() override { return {TRUE, TRUE}; }
  void set_filter(const wsptzmd_filter &) override {}
  void synchronization_point() override {}
  std::string stream_uri(const std::string &) override { return "rtsp://127.0.0.1/ptz"; }
  bool has_video() override { return false; }
  // Hands out the same object at each call, so a clock offset that a test sets through it is the
  // one the dispatcher reads.
  device_state &device() override { return state; }

private:
  device_state state;
};

// Wraps one operation in a SOAP 1.2 envelope, with `header` placed inside the SOAP header; a
// security header goes there. Each request carries a ProfileToken, including operations that have
// no use for one, and those are expected to answer normally with it.
std::string request(const char *ns, const char *operation, const std::string &header = "")
{
  return std::string("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>") +
         header + "</s:Header><s:Body><" + operation + " xmlns=\"" + ns +
         "\"><ProfileToken>Profile1</ProfileToken></" + operation + "></s:Body></s:Envelope>";
}

constexpr const char *TDS = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char *TRT = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char *TPTZ = "http://www.onvif.org/ver20/ptz/wsdl";

TEST(Dispatcher, OnlyTheOpenOperationsAnswerWithoutAUser)
{
  blind_head head;
  onvif_dispatcher dispatcher(&head, {{"admin", PASSWORD}});
  struct access {
    const char *ns, *operation;
    bool open;
  };
  // Access goes by service as well as by name: GetServiceCapabilities is open in the device
  // service but needs a user in the media and PTZ services.
  const access cases[] = {
      {TDS, "GetSystemDateAndTime", true}, {TDS, "GetCapabilities", true},
      {TDS, "GetServices", true},          {TDS, "GetServiceCapabilities", true},
      {TDS, "GetHostname", true},          {TDS, "GetDeviceInformation", false},
      {TDS, "GetScopes", false},           {TRT, "GetServiceCapabilities", false},
      {TRT, "GetProfiles", false},         {TPTZ, "GetServiceCapabilities", false},
      {TPTZ, "GetNodes", false},
  };
  onvif_request_facts facts;
  facts.now_us = NOW_US;
  for (const access &a : cases) {
    SCOPED_TRACE(a.operation);
    const std::string body = request(a.ns, a.operation);
    const onvif_reply anonymous = dispatcher.dispatch(body.data(), body.size(), facts);
    EXPECT_EQ(anonymous.http_status, a.open ? 200u : 401u);
    // The 401 and the request for a Digest challenge go together: an open operation must set
    // neither.
    EXPECT_EQ(anonymous.digest_challenge, !a.open);
    onvif_request_facts digest_user = facts;
    // A name in `http_user` stands for a client already admitted by HTTP Digest. The body is the
    // same one without a token, so this name alone turns the 401 into a 200.
    digest_user.http_user = "admin";
    EXPECT_EQ(dispatcher.dispatch(body.data(), body.size(), digest_user).http_status, 200u);
  }
}

TEST(Dispatcher, HeadWithoutStatusAnswersNoStatus)
{
  blind_head head;
  // With an empty user list the dispatcher asks nobody to log in, so this anonymous request gets
  // as far as the head. The tests below that pass {} rely on the same.
  onvif_dispatcher dispatcher(&head, {});
  onvif_request_facts facts;
  facts.now_us = NOW_US;
  const std::string body = request(TPTZ, "GetStatus");
  const onvif_reply reply = dispatcher.dispatch(body.data(), body.size(), facts);
  EXPECT_EQ(reply.http_status, 500u);
  EXPECT_NE(reply.body.find("<env:Value>ter:NoStatus</env:Value>"), std::string::npos)
      << reply.body;
  EXPECT_EQ(reply.body.find("no sample"), std::string::npos) << "the head's reason stays inside";
}

TEST(Dispatcher, TokensAreReadAgainstTheDeviceClock)
{
  /* A client learns the device's time from GetSystemDateAndTime and
   * writes its tokens in it: after the clock is set an hour ahead, a token
   * of the machine's time is stale and one of the device's time is fresh. */
  blind_head head;
  onvif_dispatcher dispatcher(&head, {{"admin", PASSWORD}});
  // The offset has to be larger than TOKEN_WINDOW_US, otherwise the token written in machine time
  // would still fall inside the window.
  const gint64 hour_us = G_GINT64_CONSTANT(3600) * G_USEC_PER_SEC;
  head.device().set_clock_offset_us(hour_us);
  onvif_request_facts facts;
  // The dispatcher still receives the machine's time; it has to add the head's clock offset itself
  // before it judges a token.
  facts.now_us = NOW_US;
  const std::string machine = request(TDS, "GetScopes", security_header("nonce-machine", NOW_US));
  // A token that is present but refused answers 400, unlike the 401 for a request that names no
  // user at all.
  EXPECT_EQ(dispatcher.dispatch(machine.data(), machine.size(), facts).http_status, 400u);
  const std::string device =
      request(TDS, "GetScopes", security_header("nonce-device", NOW_US + hour_us));
  EXPECT_EQ(dispatcher.dispatch(device.data(), device.size(), facts).http_status, 200u);
}

TEST(Dispatcher, AnUnsupportedActionSaysNotImplementedInLowerCase)
{
  /* Clients match the reason's text, not only ONVIF's subcode. */
  blind_head head;
  onvif_dispatcher dispatcher(&head, {});
  onvif_request_facts facts;
  facts.now_us = NOW_US;
  const std::string body = request(TDS, "GetSystemLog");
  const onvif_reply reply = dispatcher.dispatch(body.data(), body.size(), facts);
  EXPECT_EQ(reply.http_status, 500u);
  EXPECT_NE(reply.body.find("<env:Value>ter:ActionNotSupported</env:Value>"), std::string::npos)
      << reply.body;
  EXPECT_NE(reply.body.find("not implemented"), std::string::npos) << reply.body;
}

TEST(Dispatcher, MoveTheHeadRefusesAnswersAFault)
{
  blind_head head;
  onvif_dispatcher dispatcher(&head, {});
  onvif_request_facts facts;
  facts.now_us = NOW_US;
  const std::string profile = "<ProfileToken>Profile1</ProfileToken>";
  // Only the AbsoluteMove case sends this zero speed. RelativeMove and GotoHomePosition send no
  // Speed and are expected to give the same subcode.
  const std::string speed = "<Speed><PanTilt xmlns=\"http://www.onvif.org/ver10/schema\" x=\"0\" "
                            "y=\"0\"/></Speed>";
  struct refused {
    const char *operation;
    std::string content;
    const char *subcode;
  };
  // The subcode depends on the operation as well as on the head's reply: `refused` becomes
  // ter:InvalidVelocity for ContinuousMove and ter:InvalidSpeed for the other moves, while
  // `no_preset` becomes ter:NoToken.
  const refused cases[] = {
      {"AbsoluteMove",
       profile +
           "<Position><PanTilt xmlns=\"http://www.onvif.org/ver10/schema\" x=\"0.5\" "
           "y=\"0\"/></Position>" +
           speed,
       "ter:InvalidSpeed"},
      {"RelativeMove",
       profile + "<Translation><PanTilt xmlns=\"http://www.onvif.org/ver10/schema\" x=\"0.1\" "
                 "y=\"0\"/></Translation>",
       "ter:InvalidSpeed"},
      {"ContinuousMove",
       profile + "<Velocity><PanTilt xmlns=\"http://www.onvif.org/ver10/schema\" x=\"0.1\" "
                 "y=\"0\"/></Velocity>",
       "ter:InvalidVelocity"},
      {"GotoHomePosition", profile, "ter:InvalidSpeed"},
      {"GotoPreset", profile + "<PresetToken>gone</PresetToken>", "ter:NoToken"},
  };
  for (const refused &r : cases) {
    SCOPED_TRACE(r.operation);
    const std::string body =
        std::string("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><") +
        r.operation + " xmlns=\"" + TPTZ + "\">" + r.content + "</" + r.operation +
        "></s:Body></s:Envelope>";
    const onvif_reply reply = dispatcher.dispatch(body.data(), body.size(), facts);
    // These faults blame the request and answer 400 with ter:InvalidArgVal around the finer
    // subcode, whereas the head's missing status above answers 500.
    EXPECT_EQ(reply.http_status, 400u);
    EXPECT_NE(reply.body.find("<env:Value>ter:InvalidArgVal</env:Value>"), std::string::npos)
        << reply.body;
    EXPECT_NE(reply.body.find(std::string("<env:Value>") + r.subcode + "</env:Value>"),
              std::string::npos)
        << reply.body;
  }
}

/* Connects to the server; the reads give up after five seconds. */
GSocket *connect_to(guint port)
{
  // The caller owns the returned socket and must unref it. A failed connection is reported with
  // EXPECT, because ASSERT can only be used in functions that return void.
  GSocket *socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress *loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // The socket address keeps its own reference to the loopback address, so both are released here
  // once the connection is made.
  GSocketAddress *address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  EXPECT_TRUE(g_socket_connect(socket, address, nullptr, nullptr));
  g_object_unref(address);
  g_object_unref(loopback);
  g_socket_set_timeout(socket, 5);
  return socket;
}

/* What the server sends until it closes, or an error text. */
std::string read_until_closed(GSocket *socket)
{
  std::string out;
  char buffer[4096];
  for (;;) {
    GError *error = nullptr;
    // Zero bytes means that the peer closed the connection, and a negative count is an error,
    // including the socket's timeout. An error returns its text in place of the bytes read so far,
    // so a timeout cannot pass for a clean close with an empty answer.
    const gssize n = g_socket_receive(socket, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      std::string text = std::string("error: ") + error->message;
      g_error_free(error);
      return text;
    }
    if (n == 0)
      return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

/* The thread that starts the server never runs a main loop here, as the
 * camera's, busy with its RTSP clients, may not for a while: the server
 * answers and keeps its deadlines on its own thread. */
TEST(Server, ServesOnAThreadOfItsOwn)
{
  onvif_server_limits limits;
  // Far shorter than the five seconds a client's read waits, so a silent connection is ended by
  // the server's deadline and not by the test's own timeout.
  limits.request_timeout_ms = 300;
  blind_head head;
  GError *error = nullptr;
  // Port 0 lets the system pick a free port, so test runs do not collide; onvif_server_port then
  // tells which one it was.
  onvif_server *server = onvif_server_start_with_limits(&head, "127.0.0.1", 0, {}, limits, &error);
  ASSERT_NE(server, nullptr) << error->message;

  GSocket *client = connect_to(onvif_server_port(server));
  const std::string body = request(TDS, "GetSystemDateAndTime");
  const std::string text = "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
  // A send may take only part of the data. The whole request has to go out, or the server would
  // wait for the rest of the Content-Length.
  ASSERT_EQ(g_socket_send(client, text.data(), text.size(), nullptr, nullptr),
            static_cast<gssize>(text.size()));
  // Returns only once the server closes the connection, so this also checks that it does so after
  // answering.
  const std::string answer = read_until_closed(client);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("GetSystemDateAndTimeResponse"), std::string::npos);
  g_object_unref(client);

  // This client sends nothing. The server must drop it at the 300 ms deadline without a word; an
  // empty string means closed, where a server that kept waiting would give "error: ..." after five
  // seconds.
  GSocket *silent = connect_to(onvif_server_port(server));
  EXPECT_EQ(read_until_closed(silent), "");
  g_object_unref(silent);
  // The server was given a pointer to `head`, so it is freed while `head` is still in scope.
  onvif_server_free(server);
}

} // namespace
