// SPDX-License-Identifier: MIT
/*
 * The server's session policy, in process: clients made by the server as
 * it makes them for connections, fed requests with
 * gst_rtsp_client_handle_message, their replies taken from the send
 * function. A connection holds at most 16 sessions and the server 256; a
 * request that names a session of another connection is refused with 454
 * unless it comes from the user who made it, and leaves the session alone.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "auth.h"
#include "rtsp_server.h"
#include "session_policy.h"
#include "status_cache_standin.h"
#include "wsptzmd_pay.h"
#include "wsptzmd_src.h"

namespace {

constexpr const char *MOUNT = "/ptz";
constexpr const char *URL = "rtsp://127.0.0.1/ptz";
constexpr const char *STREAM_URL = "rtsp://127.0.0.1/ptz/stream=0";
constexpr const char *REALM = "wsptzmd";

/* The reply to the last request a connection sent. */
struct reply {
  int code = 0;
  std::map<std::string, std::string> headers; /* by GStreamer's header name */
  std::string header(GstRTSPHeaderField field) const
  {
    const auto found = headers.find(gst_rtsp_header_as_text(field));
    return found == headers.end() ? "" : found->second;
  }
};

/* One client connection, as the server makes it, on a socket that never
 * carries a byte: the requests go in and the replies come out here. */
class connection {
public:
  explicit connection(GstRTSPServer *server)
      : client(GST_RTSP_SERVER_GET_CLASS(server)->create_client(server))
  {
    GError *error = nullptr;
    GSocket *socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    EXPECT_EQ(error, nullptr);
    g_clear_error(&error);
    GstRTSPConnection *conn = nullptr;
    EXPECT_EQ(gst_rtsp_connection_create_from_socket(socket, "127.0.0.1", 554, nullptr, &conn),
              GST_RTSP_OK);
    g_object_unref(socket);
    EXPECT_TRUE(gst_rtsp_client_set_connection(client, conn));
    gst_rtsp_client_set_send_func(client, take_reply, this, nullptr);
  }
  ~connection()
  {
    gst_rtsp_client_set_thread_pool(client, nullptr);
    g_object_unref(client);
  }
  connection(const connection &) = delete;
  connection &operator=(const connection &) = delete;

  /* Sends a request and gives its reply. */
  const reply &request(GstRTSPMethod method, const char *url,
                       std::vector<std::pair<GstRTSPHeaderField, std::string>> headers = {})
  {
    last = reply{};
    GstRTSPMessage message = {};
    EXPECT_EQ(gst_rtsp_message_init_request(&message, method, url), GST_RTSP_OK);
    gst_rtsp_message_add_header(&message, GST_RTSP_HDR_CSEQ, std::to_string(++cseq).c_str());
    for (const auto &header : headers)
      gst_rtsp_message_add_header(&message, header.first, header.second.c_str());
    EXPECT_EQ(gst_rtsp_client_handle_message(client, &message), GST_RTSP_OK);
    gst_rtsp_message_unset(&message);
    EXPECT_NE(last.code, 0) << "no reply";
    EXPECT_EQ(last.header(GST_RTSP_HDR_CSEQ), std::to_string(cseq));
    return last;
  }

  /* A SETUP of the stream in a new session: the session's id, or "" if
   * refused (the code is in last). */
  std::string setup(std::vector<std::pair<GstRTSPHeaderField, std::string>> headers = {})
  {
    headers.emplace_back(GST_RTSP_HDR_TRANSPORT, "RTP/AVP/TCP;unicast;interleaved=0-1");
    if (request(GST_RTSP_SETUP, STREAM_URL, headers).code != GST_RTSP_STS_OK)
      return {};
    const std::string session = last.header(GST_RTSP_HDR_SESSION);
    EXPECT_FALSE(session.empty());
    return session.substr(0, session.find(';'));
  }

  GstRTSPClient *client;
  reply last;

private:
  static gboolean take_reply(GstRTSPClient *, GstRTSPMessage *message, gboolean, gpointer data)
  {
    auto *self = static_cast<connection *>(data);
    GstRTSPStatusCode code;
    EXPECT_EQ(gst_rtsp_message_parse_response(message, &code, nullptr, nullptr), GST_RTSP_OK);
    self->last.code = code;
    for (int field = GST_RTSP_HDR_ACCEPT; field < GST_RTSP_HDR_LAST; ++field) {
      gchar *value = nullptr;
      const auto f = static_cast<GstRTSPHeaderField>(field);
      if (gst_rtsp_message_get_header(message, f, &value, 0) == GST_RTSP_OK)
        self->last.headers[gst_rtsp_header_as_text(f)] = value;
    }
    return TRUE;
  }

  int cseq = 0;
};

using header_list = std::vector<std::pair<GstRTSPHeaderField, std::string>>;

header_list session_header(const std::string &session)
{
  return {{GST_RTSP_HDR_SESSION, session}};
}

std::string md5(const std::string &text)
{
  gchar *sum = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.c_str(), -1);
  std::string hex = sum;
  g_free(sum);
  return hex;
}

/* The value of `name` in a Digest challenge, or "". */
std::string challenge_param(const std::string &challenge, const std::string &name)
{
  const std::string key = name + "=\"";
  const std::size_t at = challenge.find(key);
  if (at == std::string::npos)
    return {};
  const std::size_t start = at + key.size();
  return challenge.substr(start, challenge.find('"', start) - start);
}

/* An Authorization header answering `challenge` as RFC 2617 without qop
 * does, for `method` on `uri` in `realm`. */
std::string digest(const std::string &challenge, const char *user, const char *password,
                   const char *method, const char *uri, const char *realm = REALM)
{
  const std::string nonce = challenge_param(challenge, "nonce");
  EXPECT_FALSE(nonce.empty()) << challenge;
  const std::string answer = md5(md5(std::string(user) + ":" + realm + ":" + password) + ":" +
                                 nonce + ":" + md5(std::string(method) + ":" + uri));
  return std::string("Digest username=\"") + user + "\", realm=\"" + realm + "\", nonce=\"" +
         nonce + "\", uri=\"" + uri + "\", response=\"" + answer + "\"";
}

class session_policy_test : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(GST_ELEMENT_REGISTER(wsptzmdsrc, nullptr));
    ASSERT_TRUE(GST_ELEMENT_REGISTER(wsptzmdpay, nullptr));
  }

  void SetUp() override
  {
    status_cache_standin_clear();
    const char *group = "PTZ_POSITION_IS1";
    for (const char *key : {"PAN_STATUS", "TILT_STATUS", "ZOOM_STATUS", "ZOOM_DURMO"})
      status_cache_standin_set_int(group, key, 0);
    status_cache_standin_set_int(group, "UPDATE_RATE", 10);
    for (const char *key : {"PAN_DEG", "TILT_DEG"})
      status_cache_standin_set_float(group, key, 0.0f);
    status_cache_standin_set_float(group, "ZOOM_MAG", 1.0f);

    server = rtsp_server_new();
    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    /* A long interval: the stream is never played here. */
    gst_rtsp_media_factory_set_launch(factory,
                                      "( wsptzmdsrc interval=60000 ! wsptzmdpay name=pay0 )");
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                    G_TYPE_BOOLEAN, TRUE, nullptr);
    GstRTSPMountPoints *mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, MOUNT, factory);
    g_object_unref(mounts);
  }

  void TearDown() override
  {
    /* Every session ends as a client ends it, so that the shared media is
     * taken down before the server goes. */
    for (const auto &made : sessions)
      made.first->request(GST_RTSP_TEARDOWN, URL, made.second);
    sessions.clear();
    connections.clear();
    EXPECT_EQ(sessions_in_pool(), 0u);
    g_clear_object(&server);
  }

  /* Users alice and bob, with the role that may play the mount. */
  void require_users()
  {
    GstRTSPAuth *auth = rtsp_auth_new(REALM, MOUNT);
    GstRTSPToken *token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    gst_rtsp_auth_add_digest(auth, "alice", "alice's secret", token);
    gst_rtsp_auth_add_digest(auth, "bob", "bob's secret", token);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(server, auth);
    g_object_unref(auth);
  }

  connection &connect()
  {
    connections.push_back(std::make_unique<connection>(server));
    return *connections.back();
  }

  /* A SETUP on `c` that must make a session, torn down at the end. */
  std::string setup_kept(connection &c, header_list headers = {})
  {
    const std::string session = c.setup(headers);
    EXPECT_FALSE(session.empty()) << "SETUP answered " << c.last.code;
    if (!session.empty())
      sessions.emplace_back(&c, header_list{{GST_RTSP_HDR_SESSION, session}});
    return session;
  }
  void forget(const std::string &session)
  {
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
      if (it->second.front().second == session) {
        sessions.erase(it);
        return;
      }
  }

  static guint sessions_held(connection &c)
  {
    GList *held = gst_rtsp_client_session_filter(c.client, nullptr, nullptr);
    const guint count = g_list_length(held);
    g_list_free_full(held, g_object_unref);
    return count;
  }
  guint sessions_in_pool()
  {
    GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
    const guint count = gst_rtsp_session_pool_get_n_sessions(pool);
    g_object_unref(pool);
    return count;
  }
  bool session_exists(const std::string &id)
  {
    GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(server);
    GstRTSPSession *session = gst_rtsp_session_pool_find(pool, id.c_str());
    g_object_unref(pool);
    if (session)
      g_object_unref(session);
    return session != nullptr;
  }

  GstRTSPServer *server = nullptr;
  std::vector<std::unique_ptr<connection>> connections;
  /* The sessions made, with the connection that made each. */
  std::vector<std::pair<connection *, header_list>> sessions;
};

TEST_F(session_policy_test, AConnectionHoldsSixteenSessions)
{
  connection &first = connect();
  std::vector<std::string> made;
  for (guint i = 0; i < SESSIONS_PER_CLIENT; ++i)
    made.push_back(setup_kept(first));
  ASSERT_EQ(made.size(), 16u);
  EXPECT_EQ(sessions_in_pool(), 16u);

  EXPECT_EQ(first.setup(), "");
  EXPECT_EQ(first.last.code, GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH);
  EXPECT_EQ(first.last.header(GST_RTSP_HDR_SESSION), "");
  EXPECT_EQ(sessions_in_pool(), 16u);
  /* A SETUP within a session it holds makes none, so the cap does not
   * refuse it; setting its one stream up again is refused for its own
   * reason (the server cannot change a transport), and nothing is made. */
  EXPECT_EQ(first
                .request(GST_RTSP_SETUP, STREAM_URL,
                         {{GST_RTSP_HDR_SESSION, made[3]},
                          {GST_RTSP_HDR_TRANSPORT, "RTP/AVP/TCP;unicast;interleaved=0-1"}})
                .code,
            GST_RTSP_STS_METHOD_NOT_VALID_IN_THIS_STATE);
  EXPECT_EQ(sessions_in_pool(), 16u);

  /* The cap is the connection's: another one sets up at once. */
  setup_kept(connect());

  /* A session torn down makes room for one more. */
  EXPECT_EQ(first.request(GST_RTSP_TEARDOWN, URL, session_header(made[0])).code, GST_RTSP_STS_OK);
  forget(made[0]);
  setup_kept(first);
  EXPECT_EQ(first.setup(), "");
  EXPECT_EQ(first.last.code, GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH);
}

TEST_F(session_policy_test, TheServerHoldsTwoHundredFiftySixSessions)
{
  for (guint c = 0; c < SESSIONS_MAX / SESSIONS_PER_CLIENT; ++c) {
    connection &each = connect();
    for (guint i = 0; i < SESSIONS_PER_CLIENT; ++i)
      ASSERT_NE(setup_kept(each), "") << "connection " << c << ", session " << i;
  }
  ASSERT_EQ(sessions_in_pool(), SESSIONS_MAX);

  connection &late = connect();
  EXPECT_EQ(late.setup(), "");
  EXPECT_EQ(late.last.code, GST_RTSP_STS_NOT_ENOUGH_BANDWIDTH);
  EXPECT_EQ(sessions_in_pool(), SESSIONS_MAX);

  const auto ended = sessions.back();
  EXPECT_EQ(ended.first->request(GST_RTSP_TEARDOWN, URL, ended.second).code, GST_RTSP_STS_OK);
  sessions.pop_back();
  setup_kept(late);
  EXPECT_EQ(sessions_in_pool(), SESSIONS_MAX);
}

/* Every request that names a session, from a connection that did not make
 * it: refused as unknown, and the session goes on for its own. */
TEST_F(session_policy_test, ASessionOfAnotherConnectionIsNotFound)
{
  connection &owner = connect();
  const std::string session = setup_kept(owner);
  connection &other = connect();
  const struct {
    GstRTSPMethod method;
    const char *url;
  } requests[] = {{GST_RTSP_GET_PARAMETER, URL}, {GST_RTSP_SET_PARAMETER, URL},
                  {GST_RTSP_PLAY, URL},          {GST_RTSP_PAUSE, URL},
                  {GST_RTSP_TEARDOWN, URL},      {GST_RTSP_SETUP, STREAM_URL}};
  for (const auto &r : requests) {
    SCOPED_TRACE(gst_rtsp_method_as_text(r.method));
    EXPECT_EQ(other
                  .request(r.method, r.url,
                           {{GST_RTSP_HDR_SESSION, session},
                            {GST_RTSP_HDR_TRANSPORT, "RTP/AVP/TCP;unicast;interleaved=2-3"}})
                  .code,
              GST_RTSP_STS_SESSION_NOT_FOUND);
    EXPECT_TRUE(session_exists(session));
    /* gst-rtsp-server ties a named session to the connection before the
     * check; let go of, it cannot end with that connection. */
    EXPECT_EQ(sessions_held(other), 0u);
  }
  EXPECT_EQ(sessions_held(owner), 1u);
  /* The other connection ending takes nothing of the owner's with it. */
  connections.pop_back();
  EXPECT_TRUE(session_exists(session));
  EXPECT_EQ(owner.request(GST_RTSP_GET_PARAMETER, URL, session_header(session)).code,
            GST_RTSP_STS_OK);
}

/* With users, a session is its user's on any connection; a request that
 * names a session is answered only for a user, and a Digest answer counts
 * only for this realm and this request. */
TEST_F(session_policy_test, WithUsersASessionIsItsUsers)
{
  require_users();
  connection &first = connect();
  EXPECT_EQ(first.setup(), "");
  ASSERT_EQ(first.last.code, GST_RTSP_STS_UNAUTHORIZED);
  const std::string challenge = first.last.header(GST_RTSP_HDR_WWW_AUTHENTICATE);
  EXPECT_EQ(challenge.rfind("Digest ", 0), 0u) << challenge;
  EXPECT_EQ(challenge_param(challenge, "realm"), REALM) << challenge;

  /* GStreamer binds a nonce to the connection that first answered it:
   * each connection answers its own challenge. */
  std::map<connection *, std::string> challenges{{&first, challenge}};
  const auto as = [&](connection &on, const char *user, const char *password, const char *method,
                      const char *uri, const char *realm = REALM) {
    return header_list{
        {GST_RTSP_HDR_AUTHORIZATION, digest(challenges[&on], user, password, method, uri, realm)}};
  };
  const std::string session =
      setup_kept(first, as(first, "alice", "alice's secret", "SETUP", STREAM_URL));
  ASSERT_NE(session, "");

  connection &second = connect();
  const auto get_parameter = [&](connection &c, header_list headers) {
    headers.emplace_back(GST_RTSP_HDR_SESSION, session);
    return c.request(GST_RTSP_GET_PARAMETER, URL, headers).code;
  };
  ASSERT_EQ(get_parameter(second, {}), GST_RTSP_STS_UNAUTHORIZED);
  challenges[&second] = second.last.header(GST_RTSP_HDR_WWW_AUTHENTICATE);

  const struct {
    const char *name;
    connection *on;
    header_list authorization;
    int code;
  } cases[] = {
      {"no credentials, own connection", &first, {}, GST_RTSP_STS_UNAUTHORIZED},
      {"no credentials", &second, {}, GST_RTSP_STS_UNAUTHORIZED},
      {"wrong password", &second, as(second, "alice", "guess", "GET_PARAMETER", URL),
       GST_RTSP_STS_UNAUTHORIZED},
      {"answer for another URI", &second,
       as(second, "alice", "alice's secret", "GET_PARAMETER", "rtsp://127.0.0.1/other"),
       GST_RTSP_STS_UNAUTHORIZED},
      {"answer for another realm", &second,
       as(second, "alice", "alice's secret", "GET_PARAMETER", URL, "elsewhere"),
       GST_RTSP_STS_UNAUTHORIZED},
      {"another user", &second, as(second, "bob", "bob's secret", "GET_PARAMETER", URL),
       GST_RTSP_STS_SESSION_NOT_FOUND},
      {"its user on another connection", &second,
       as(second, "alice", "alice's secret", "GET_PARAMETER", URL), GST_RTSP_STS_OK},
      {"its user", &first, as(first, "alice", "alice's secret", "GET_PARAMETER", URL),
       GST_RTSP_STS_OK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_parameter(*c.on, c.authorization), c.code);
    if (c.code == GST_RTSP_STS_UNAUTHORIZED) {
      EXPECT_NE(c.on->last.header(GST_RTSP_HDR_WWW_AUTHENTICATE), "");
    }
    EXPECT_TRUE(session_exists(session));
  }

  /* The session's teardown at the end is alice's. */
  sessions.back().second.push_back(as(first, "alice", "alice's secret", "TEARDOWN", URL)[0]);
}

} // namespace
