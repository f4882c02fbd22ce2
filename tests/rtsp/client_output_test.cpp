// SPDX-License-Identifier: MIT
/*
 * What goes out to a client's socket: replies and data written in the
 * order they were given, whole frames only, from several threads at once,
 * bounded for a client that does not read, and the channels a reply sets
 * up.
 */
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_output.h"

namespace {

/* Buffers need GStreamer's allocators. */
const bool gstreamer_ready = (gst_init(nullptr, nullptr), true);

// Zero-padded to eight digits (7 gives "00000007"), so every numbered payload has the same size
// and its frame takes 4 + 8 = 12 bytes. The reader in the threaded test counts on that.
std::string numbered(int i)
{
  char text[16];
  g_snprintf(text, sizeof text, "%08d", i);
  return text;
}

// Owns both ends and the wake source. The source is never attached to a main context here, so
// nothing flushes on its own: the tests have to call flush() themselves. Each test declares this
// before its output and unrefs the output before the scope ends.
struct pair_of_sockets {
  GSocket *ours = nullptr, *peer = nullptr;
  GSource *wake = g_idle_source_new();

  pair_of_sockets()
  {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ours = g_socket_new_from_fd(fds[0], nullptr);
    peer = g_socket_new_from_fd(fds[1], nullptr);
    // Non-blocking, so a full socket buffer leaves data in the output's queue. A blocking send
    // would hang a test whose one thread both sends and drains.
    g_socket_set_blocking(ours, FALSE);
  }
  ~pair_of_sockets()
  {
    g_source_unref(wake);
    g_object_unref(ours);
    g_object_unref(peer);
  }

  /* Everything the peer can read now (it waits up to `ms` for the first). */
  std::string drain(int ms = 200)
  {
    std::string got;
    char buffer[65536];
    // Without a timeout of the socket's own, only the `ms` given to the timed wait below limits
    // the wait.
    g_socket_set_timeout(peer, 0);
    while (g_socket_condition_timed_wait(peer, G_IO_IN, ms * 1000, nullptr, nullptr)) {
      const gssize n = g_socket_receive(peer, buffer, sizeof buffer, nullptr, nullptr);
      // 0 is the end of the stream and a negative value an error; what was read before either is
      // still returned.
      if (n <= 0)
        break;
      got.append(buffer, static_cast<gsize>(n));
      // Once bytes have come, a pause of 20 ms counts as the end, so the longer first wait is paid
      // only once per call.
      ms = 20;
    }
    return got;
  }
};

GstRTSPMessage data_message(guint8 channel, const std::string &payload)
{
  GstRTSPMessage message = {};
  gst_rtsp_message_init_data(&message, channel);
  // The message takes over the new buffer, which holds its own copy of the payload. The returned
  // struct carries that ownership, so the caller has to unset it exactly once.
  gst_rtsp_message_take_body_buffer(
      &message, gst_buffer_new_memdup(payload.data(), static_cast<gsize>(payload.size())));
  return message;
}

std::string frame(guint8 channel, const std::string &payload)
{
  // The size goes out in two bytes, high byte first: 1400 is 0x0578, sent as 05 78. The payload
  // must therefore stay below 65536 bytes.
  std::string out = {'$', static_cast<char>(channel), static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xff)};
  return out + payload;
}

/* The frames of `bytes` in order; fails on a torn or foreign one. */
std::vector<std::string> frames_of(const std::string &bytes)
{
  std::vector<std::string> frames;
  gsize at = 0;
  while (at + 4 <= bytes.size() && bytes[at] == '$') {
    // The casts matter where char is signed: a size byte of 0x80 or more would otherwise be
    // extended to a negative number.
    const gsize size =
        (static_cast<guint8>(bytes[at + 2]) << 8) | static_cast<guint8>(bytes[at + 3]);
    // A frame cut short leaves `at` on its first byte, so the comparison after the loop reports
    // it.
    if (at + 4 + size > bytes.size())
      break;
    frames.push_back(bytes.substr(at, 4 + size));
    at += 4 + size;
  }
  EXPECT_EQ(at, bytes.size()) << "a torn frame or other bytes after " << frames.size() << " frames";
  return frames;
}

TEST(client_output, writes_replies_and_data_in_order)
{
  ASSERT_TRUE(gstreamer_ready);
  pair_of_sockets sockets;
  auto *output = client_output::create(sockets.ours, sockets.wake);
  GstRTSPMessage reply = {};
  gst_rtsp_message_init_response(&reply, GST_RTSP_STS_OK, "OK", nullptr);
  gst_rtsp_message_add_header(&reply, GST_RTSP_HDR_CSEQ, "3");
  gst_rtsp_message_add_header(&reply, GST_RTSP_HDR_TRANSPORT,
                              "RTP/AVP/TCP;unicast;interleaved=0-1");
  gst_rtsp_message_set_body(&reply, reinterpret_cast<const guint8 *>("v=0\r\n"), 5);
  GstRTSPMessage data[2] = {data_message(0, "first"), data_message(0, "second")};
  ASSERT_TRUE(output->send(&reply, 1));
  ASSERT_TRUE(output->send(data, 2));
  ASSERT_TRUE(output->add("HTTP", 4));

  const std::string got = sockets.drain();
  const gsize head_end = got.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos) << got;
  const std::string head = got.substr(0, head_end + 4);
  EXPECT_EQ(head.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nCSeq: 3\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nDate: "), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Length: 5\r\n"), std::string::npos) << head;
  // Exact equality shows that the body follows the head at once, that each data message gets its
  // own frame header, and that bytes given to add() go out without one.
  EXPECT_EQ(got.substr(head.size()), "v=0\r\n" + frame(0, "first") + frame(0, "second") + "HTTP");
  /* The reply made channel 1 the client's report channel, and not 0. */
  EXPECT_TRUE(output->carries_reports(1));
  EXPECT_FALSE(output->carries_reports(0));
  EXPECT_GT(output->last_reply(), 0);

  output->close();
  // A refused send leaves the messages with the caller, which still unsets them below.
  EXPECT_FALSE(output->send(data, 1));
  for (GstRTSPMessage &message : data)
    gst_rtsp_message_unset(&message);
  gst_rtsp_message_unset(&reply);
  client_output::unref(output);
}

TEST(client_output, holds_at_most_its_limit_for_a_client_that_does_not_read)
{
  pair_of_sockets sockets;
  auto *output = client_output::create(sockets.ours, sockets.wake);
  const std::string payload(1400, 'p');
  GstRTSPMessage message = data_message(0, payload);
  guint sent = 0;
  // The count only ends the loop if the output never refuses; it is checked right after.
  while (output->send(&message, 1) && sent < 100000)
    ++sent;
  gst_rtsp_message_unset(&message);
  ASSERT_LT(sent, 100000u) << "data is queued without a bound";
  EXPECT_LE(output->queued(), client_output::QUEUE_LIMIT);
  // A refusal is due only when the next frame of 1404 bytes does not fit. The queue must then be
  // within two payloads, 2800 bytes, of the limit, which rules out refusing too early.
  EXPECT_GT(output->queued(), client_output::QUEUE_LIMIT - 2 * payload.size());

  /* What was taken reaches the client whole once it reads again. */
  std::string got;
  // Each pass empties the socket and then flushes the queue into the room gained. The first pass
  // runs even with an empty queue.
  for (int i = 0; i < 100 && (output->queued() > 0 || i == 0); ++i) {
    got += sockets.drain(50);
    ASSERT_TRUE(output->flush());
  }
  got += sockets.drain(50);
  EXPECT_EQ(output->queued(), 0u);
  const std::vector<std::string> frames = frames_of(got);
  // Equal counts mean that each accepted message arrived and that the refused one left no bytes
  // behind.
  EXPECT_EQ(frames.size(), sent);
  client_output::unref(output);
}

TEST(client_output, keeps_each_thread_s_frames_whole_and_in_order)
{
  pair_of_sockets sockets;
  auto *output = client_output::create(sockets.ours, sockets.wake);
  constexpr int PER_THREAD = 2000;
  std::string got;
  std::thread reader([&] {
    while (got.size() < 2u * PER_THREAD * (4 + 8)) {
      // An empty drain after a second ends the reader, so a lost frame shows up as a wrong count
      // and not as a hang.
      const std::string more = sockets.drain(1000);
      if (more.empty())
        break;
      got += more;
    }
  });
  std::vector<std::thread> senders;
  for (guint8 channel : {guint8(0), guint8(2)}) {
    senders.emplace_back([output, channel] {
      for (int i = 0; i < PER_THREAD; ++i) {
        /* Well within the limit all told: every send is taken. */
        GstRTSPMessage message = data_message(channel, numbered(i));
        EXPECT_TRUE(output->send(&message, 1));
        gst_rtsp_message_unset(&message);
      }
    });
  }
  /* The relay's part: writing out what a full socket left queued. */
  for (int i = 0; i < 2000 && (output->queued() > 0 || i < 10); ++i) {
    output->flush();
    g_usleep(500);
  }
  for (std::thread &sender : senders)
    sender.join();
  // With the senders joined nothing new is queued. The reader must still be running here to make
  // room in the socket, and `got` may be read only after it is joined.
  while (output->queued() > 0 && output->flush())
    g_usleep(500);
  reader.join();

  // Indexed by channel, hence three places for channels 0 and 2. Frames of the two channels may
  // mix freely; only the order within one channel is checked.
  int next[3] = {0, 0, 0};
  for (const std::string &f : frames_of(got)) {
    const int channel = f[1];
    ASSERT_TRUE(channel == 0 || channel == 2);
    EXPECT_EQ(f.substr(4), numbered(next[channel])) << "channel " << channel;
    ++next[channel];
  }
  EXPECT_EQ(next[0], PER_THREAD);
  EXPECT_EQ(next[2], PER_THREAD);
  client_output::unref(output);
}

} // namespace
