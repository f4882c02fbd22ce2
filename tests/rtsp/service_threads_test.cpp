// SPDX-License-Identifier: MIT
/*
 * The service's medias and filter are shared between threads: the
 * server's client threads configure a new media whenever a client comes
 * to a stream that has none, while another thread (the ONVIF services'
 * in the camera) sets the filter and asks for full statuses on the medias
 * it finds. Clients come and go on threads of their own while one thread
 * sets the filter and asks for full statuses as fast as it can; under
 * ThreadSanitizer a medias list or filter touched outside the service's
 * lock is a reported race. Every client must still be served, and the
 * filter set last must hold for the next client.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_threads.h"
#include "metadata_source.h"
#include "rtsp_server.h"
#include "rtsp_service.h"
#include "status_cache_standin.h"

namespace {

constexpr const char *GROUP_NAME = "PTZ_POSITION_IS1";
constexpr const char *PANTILT_GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char *ZOOM_GENERIC =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

void publish_idle_head()
{
  status_cache_standin_set_int(GROUP_NAME, "UPDATE_RATE", 10);
  status_cache_standin_set_int(GROUP_NAME, "PAN_STATUS", 0);
  status_cache_standin_set_int(GROUP_NAME, "TILT_STATUS", 0);
  status_cache_standin_set_int(GROUP_NAME, "ZOOM_STATUS", 0);
  status_cache_standin_set_float(GROUP_NAME, "PAN_DEG", 10.0f);
  status_cache_standin_set_float(GROUP_NAME, "TILT_DEG", -5.0f);
  status_cache_standin_set_float(GROUP_NAME, "ZOOM_MAG", 1.0f);
  status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 0);
}

/* A client over TCP with interleaved channels 0-1, on a plain socket. */
class tcp_client {
public:
  explicit tcp_client(guint port) : fd(socket(AF_INET, SOCK_STREAM, 0))
  {
    timeval timeout = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~tcp_client() { close(fd); }
  tcp_client(const tcp_client &) = delete;
  tcp_client &operator=(const tcp_client &) = delete;

  /* The status code of the reply (0: none), its Session header kept. */
  int request(const std::string &method, const std::string &url, const std::string &headers = "")
  {
    const std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) +
                             "\r\n" + headers +
                             (session.empty() ? "" : "Session: " + session + "\r\n") + "\r\n";
    if (!connected || send(fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
      return 0;
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
      char c;
      if (!read_byte(&c))
        return 0;
      if (head.empty() && c == '$') {
        if (!skip_frame(nullptr))
          return 0;
        continue;
      }
      head += c;
    }
    const std::size_t at = head.find("\r\nSession: ");
    if (at != std::string::npos)
      session = head.substr(at + 11, head.find_first_of(";\r", at + 11) - at - 11);
    const std::size_t length = head.find("\r\nContent-Length: ");
    for (long body = length == std::string::npos ? 0 : std::stol(head.substr(length + 18));
         body > 0; --body) {
      char c;
      if (!read_byte(&c))
        return 0;
    }
    return head.compare(0, 9, "RTSP/1.0 ") == 0 ? std::stoi(head.substr(9, 3)) : 0;
  }

  /* The next whole document on channel 0: the payloads of its packets up
   * to the one with the marker bit. Empty if none comes. */
  std::string next_document()
  {
    std::string document;
    for (;;) {
      char c;
      if (!read_byte(&c) || c != '$')
        return "";
      std::string packet;
      if (!skip_frame(&packet))
        return "";
      if (packet.size() < 12)
        continue;
      document += packet.substr(12);
      if (static_cast<unsigned char>(packet[1]) & 0x80)
        return document;
    }
  }

  int socket_fd() const { return fd; }

private:
  bool read_byte(char *c) { return recv(fd, c, 1, MSG_WAITALL) == 1; }

  /* The rest of an interleaved frame after its '$'; its data into
   * `packet` if that is channel 0's. */
  bool skip_frame(std::string *packet)
  {
    unsigned char header[3];
    if (recv(fd, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header))
      return false;
    std::string data(static_cast<std::size_t>(header[1] << 8 | header[2]), '\0');
    if (!data.empty() && recv(fd, &data[0], data.size(), MSG_WAITALL) != ssize_t(data.size()))
      return false;
    if (packet && header[0] == 0)
      *packet = data;
    return true;
  }

  int fd;
  bool connected = false;
  int cseq = 0;
  std::string session;
};

/* DESCRIBE, SETUP and PLAY; the first document that follows. */
std::string join(tcp_client &client, const std::string &url)
{
  if (client.request("DESCRIBE", url, "Accept: application/sdp\r\n") != 200 ||
      client.request("SETUP", url + "/stream=0",
                     "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n") != 200 ||
      client.request("PLAY", url) != 200)
    return "";
  return client.next_document();
}

class ServiceThreads : public ::testing::Test {
protected:
  void SetUp() override
  {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(register_metadata_elements());
    publish_idle_head();
    source_settings source;
    source.pantilt_space = PANTILT_GENERIC;
    source.zoom_space = ZOOM_GENERIC;
    source.filter = {TRUE, TRUE};
    source.interval_ms = 20;
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
    service = std::make_unique<rtsp_service>(rtsp_service_settings{}, source);
    ASSERT_EQ(service->start(), 0);
    g_main_context_pop_thread_default(context);
    loop = g_main_loop_new(context, FALSE);
    loop_thread = std::thread([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }

  void TearDown() override
  {
    if (!loop)
      return;
    g_main_context_invoke(
        context,
        [](gpointer data) {
          auto *self = static_cast<ServiceThreads *>(data);
          self->service->stop();
          g_main_loop_quit(self->loop);
          return G_SOURCE_REMOVE;
        },
        this);
    loop_thread.join();
    service.reset();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  GMainContext *context = nullptr;
  GMainLoop *loop = nullptr;
  std::thread loop_thread;
  std::unique_ptr<rtsp_service> service;
};

TEST_F(ServiceThreads, FilterAndFullStatusesWhileClientsComeAndGo)
{
  const std::string url = service->url();
  std::atomic<bool> joining{true};
  std::atomic<int> served{0}, refused{0};
  std::thread control([&] {
    for (guint round = 0; joining; ++round) {
      service->set_filter({TRUE, round % 2 == 0});
      service->request_full_status();
    }
  });
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&] {
      for (int round = 0; round < 8; ++round) {
        tcp_client client(service->port());
        const std::string first = join(client, url);
        (first.find("<tt:MoveStatus>") != std::string::npos ? served : refused)++;
        client.request("TEARDOWN", url);
      }
    });
  for (std::thread &client : clients)
    client.join();
  joining = false;
  control.join();
  EXPECT_EQ(served.load(), 32);
  EXPECT_EQ(refused.load(), 0);

  /* The filter set last holds for a client that comes afterwards. */
  service->set_filter({TRUE, FALSE});
  tcp_client late(service->port());
  const std::string first = join(late, url);
  EXPECT_NE(first.find("<tt:MoveStatus>"), std::string::npos) << first;
  EXPECT_EQ(first.find("<tt:Position>"), std::string::npos) << first;
}

/* Sets every stream of a media that has just been prepared to send its
 * reports every millisecond: the shortest interval, and a report
 * bandwidth that does not make it longer. */
gboolean report_often(GSignalInvocationHint *, guint, const GValue *values, gpointer)
{
  auto *media = GST_RTSP_MEDIA(g_value_get_object(&values[0]));
  for (guint i = 0; i < gst_rtsp_media_n_streams(media); ++i) {
    GObject *session = gst_rtsp_stream_get_rtpsession(gst_rtsp_media_get_stream(media, i));
    g_object_set(session, "rtcp-min-interval", static_cast<guint64>(GST_MSECOND), "rtcp-fraction",
                 1e9, nullptr);
    g_object_unref(session);
  }
  return TRUE;
}

/*
 * gst-rtsp-server's sending thread for TCP clients takes one packet list a
 * wake-up, the report channel's first: a report that came in beside a
 * document left the document in its sink, the sink blocked the pipeline,
 * and no client got anything again. With reports every millisecond and a
 * change every sample, the stream must keep flowing. (Without that, the
 * blocked pipeline holds up the stop as well: the case ends at its time
 * limit.)
 */
TEST_F(ServiceThreads, TcpDocumentsKeepComingBesideFrequentReports)
{
  /* The class first: its signals exist from then on. */
  const gpointer media_class = g_type_class_ref(GST_TYPE_RTSP_MEDIA);
  const guint prepared = g_signal_lookup("prepared", GST_TYPE_RTSP_MEDIA);
  ASSERT_NE(prepared, 0u);
  const gulong hook = g_signal_add_emission_hook(prepared, 0, report_often, nullptr, nullptr);
  std::atomic<bool> moving{true};
  std::thread head([&] {
    for (guint step = 0; moving; ++step) {
      status_cache_standin_set_float(GROUP_NAME, "PAN_DEG", static_cast<float>(step % 3600) / 10);
      g_usleep(2000);
    }
  });
  /* Several clients, so that the sending thread has more to do a wake-up. */
  constexpr int CLIENTS = 8, DOCUMENTS = 150;
  const std::string url = service->url();
  std::atomic<int> joined{0}, fewest{DOCUMENTS};
  std::vector<std::thread> clients;
  for (int c = 0; c < CLIENTS; ++c)
    clients.emplace_back([&] {
      tcp_client client(service->port());
      if (join(client, url).find("<tt:MoveStatus>") != std::string::npos)
        ++joined;
      int received = 0;
      while (received < DOCUMENTS && !client.next_document().empty())
        ++received;
      for (int least = fewest; received < least && !fewest.compare_exchange_weak(least, received);)
        ;
    });
  for (std::thread &client : clients)
    client.join();
  EXPECT_EQ(joined.load(), CLIENTS);
  EXPECT_EQ(fewest.load(), DOCUMENTS) << "a client's documents stopped after " << fewest;
  moving = false;
  head.join();
  g_signal_remove_emission_hook(prepared, hook);
  g_type_class_unref(media_class);
}

/*
 * A stop closes each client on the thread that reads its requests:
 * gst-rtsp-server's connection is not safe against a close from elsewhere
 * while that thread reads (a tunnel's POST moving its socket into the
 * GET's connection crashed a stopping server). Clients that keep asking
 * while the stop comes, and one that has sent half a request.
 */
struct client_threads_seen {
  std::mutex lock;
  std::map<GstRTSPClient *, GThread *> reading, closing;
};

void on_options(GstRTSPClient *client, GstRTSPContext *, gpointer data)
{
  auto *seen = static_cast<client_threads_seen *>(data);
  std::lock_guard<std::mutex> hold(seen->lock);
  seen->reading[client] = g_thread_self();
}

void on_closed(GstRTSPClient *client, gpointer data)
{
  auto *seen = static_cast<client_threads_seen *>(data);
  std::lock_guard<std::mutex> hold(seen->lock);
  seen->closing[client] = g_thread_self();
}

void on_connected(GstRTSPServer *, GstRTSPClient *client, gpointer data)
{
  g_signal_connect(client, "options-request", G_CALLBACK(on_options), data);
  g_signal_connect(client, "closed", G_CALLBACK(on_closed), data);
}

TEST(ClientThreads, StopClosesEachClientOnItsOwnThread)
{
  gst_init(nullptr, nullptr);
  client_threads_seen seen;
  GstRTSPServer *server = rtsp_server_new();
  gst_rtsp_server_set_address(server, "127.0.0.1");
  gst_rtsp_server_set_service(server, "0");
  g_signal_connect(server, "client-connected", G_CALLBACK(on_connected), &seen);
  GMainContext *context = g_main_context_new();
  ASSERT_GT(gst_rtsp_server_attach(server, context), 0u);
  std::atomic<bool> running{true};
  std::thread accepting([&] {
    while (running)
      g_main_context_iteration(context, FALSE), g_usleep(1000);
  });
  const guint port = static_cast<guint>(gst_rtsp_server_get_bound_port(server));
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/";

  constexpr int ASKING = 4;
  std::atomic<int> answered[ASKING] = {};
  std::vector<std::thread> clients;
  for (int c = 0; c < ASKING; ++c)
    clients.emplace_back([&, c] {
      tcp_client client(port);
      while (client.request("OPTIONS", url) == 200)
        ++answered[c];
    });
  tcp_client half(port);
  EXPECT_EQ(half.request("OPTIONS", url), 200);
  const std::string part = "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 9\r\n";
  EXPECT_EQ(send(half.socket_fd(), part.data(), part.size(), MSG_NOSIGNAL), ssize_t(part.size()));
  /* Every client asking, each answered a few times already. */
  const auto fewest = [&] {
    int least = answered[0];
    for (const auto &count : answered)
      least = std::min(least, count.load());
    return least;
  };
  const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (fewest() < 4 && g_get_monotonic_time() < until)
    g_usleep(1000);
  EXPECT_GE(fewest(), 4);

  EXPECT_EQ(rtsp_close_clients(server, 5 * G_USEC_PER_SEC), 0u);
  for (std::thread &client : clients)
    client.join();
  running = false;
  accepting.join();
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.reading.size(), std::size_t(ASKING + 1));
    EXPECT_EQ(seen.closing.size(), seen.reading.size());
    for (const auto &[client, thread] : seen.reading) {
      ASSERT_TRUE(seen.closing.count(client));
      EXPECT_EQ(seen.closing.at(client), thread);
    }
  }
  g_object_unref(server);
  g_main_context_unref(context);
}

} // namespace
