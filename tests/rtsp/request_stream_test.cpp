// SPDX-License-Identifier: MIT
/*
 * What the server reads of a client's bytes: one plain form of every
 * message, data frames on a refused channel left out, whatever the line
 * endings, the folding, the Content-Length headers or the way the bytes
 * were split into reads.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "request_stream.h"

namespace {

constexpr guint LIMIT = 64 * 1024;

/* The channel rule of these tests: odd channels (reports) go on. */
bool odd_channels(guint8 channel, gpointer calls)
{
  ++*static_cast<int *>(calls);
  return channel % 2 == 1;
}

std::string frame(guint8 channel, const std::string &payload)
{
  std::string f = "$";
  f += static_cast<char>(channel);
  f += static_cast<char>(payload.size() >> 8);
  f += static_cast<char>(payload.size() & 0xff);
  return f + payload;
}

std::string base64(const std::string &plain)
{
  gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(plain.data()), plain.size());
  std::string s(text);
  g_free(text);
  return s;
}

/* What the server reads: past a tunnel's POST, the base64 decoded. */
std::string server_view(const std::string &out)
{
  const gsize post_end = out.find("x-sessioncookie");
  if (out.compare(0, 5, "POST ") != 0 || post_end == std::string::npos)
    return out;
  const gsize body = out.find("\r\n\r\n", post_end) + 4;
  gsize n = 0;
  guchar *plain = g_base64_decode(out.c_str() + body, &n);
  std::string view = out.substr(0, body) + std::string(reinterpret_cast<char *>(plain), n);
  g_free(plain);
  return view;
}

std::string read_all(const std::string &in, gsize piece, guint64 *dropped = nullptr)
{
  int calls = 0;
  request_stream stream(LIMIT, odd_channels, &calls);
  std::string out;
  for (gsize i = 0; i < in.size(); i += piece)
    stream.feed(reinterpret_cast<const guint8 *>(in.data()) + i, std::min(piece, in.size() - i),
                out);
  if (dropped)
    *dropped = stream.frames_dropped();
  return server_view(out);
}

struct stream_case {
  const char *what;
  std::string in, wanted;
  guint64 dropped;
};

const std::string OPTIONS = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
const std::string REPORT = frame(1, std::string("\x81\xc9\x00\x01", 4) + "abcd");
const std::string RTP = frame(0, std::string("\x80\x60\x00\x01", 4) + "efgh");
const std::string POST = "POST /ptz HTTP/1.0\r\nx-sessioncookie: c00k1e\r\n"
                         "Content-Type: application/x-rtsp-tunnelled\r\n";

const std::vector<stream_case> CASES = {
    {"a plain request goes on as it is", OPTIONS, OPTIONS, 0},
    {"LF alone and CR alone end lines too", "OPTIONS * RTSP/1.0\nCSeq: 1\rSession: s\n\n",
     "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nSession: s\r\n\r\n", 0},
    {"a folded line is unfolded", "OPTIONS * RTSP/1.0\r\nCSeq:\r\n 1\r\n\r\n",
     "OPTIONS * RTSP/1.0\r\nCSeq:  1\r\n\r\n", 0},
    {"blank lines between messages are left out", "\r\n\r\n" + OPTIONS + "\n\r\n" + OPTIONS,
     OPTIONS + OPTIONS, 0},
    {"a report goes on, a frame on the RTP channel does not",
     RTP + REPORT + OPTIONS + RTP + RTP + REPORT, REPORT + OPTIONS + REPORT, 3},
    {"a blank line's CR, then a frame", "OPTIONS * RTSP/1.0\r\r" + frame(1, "\nxyz"),
     "OPTIONS * RTSP/1.0\r\n\r\n" + frame(1, "\nxyz"), 0},
    {"a body right after a blank line's CR", "SET_PARAMETER * RTSP/1.0\nContent-Length: 2\n\rab",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 2\r\n\r\nab", 0},
    {"an empty frame on the RTP channel", frame(0, "") + OPTIONS, OPTIONS, 1},
    {"a body is a body, frames and all, with one Content-Length the server reads",
     "SET_PARAMETER * RTSP/1.0\r\ncontent-length :  12 \r\nCSeq: 2\r\n"
     "Content-Length: 99\r\n\r\n" +
         RTP + OPTIONS,
     "SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 12\r\n\r\n" + RTP +
         "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n",
     0},
    {"a number the C library reads as 3",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 3x\r\n\r\nabc",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 3\r\n\r\nabc", 0},
    {"a body above the limit is announced so, and nothing after it goes on",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 65537\r\n\r\n" + RTP + OPTIONS,
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967295\r\n\r\n", 0},
    {"a number that wraps is above the limit",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967297\r\n\r\n" + RTP,
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967295\r\n\r\n", 0},
    {"a negative length is above the limit",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: -1\r\n\r\n" + RTP,
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967295\r\n\r\n", 0},
    {"the messages in a tunnel are read the same way",
     POST + "Content-Length: 32767\r\n\r\n" + base64(RTP + "OPTIONS * RTSP/1.0\nCSeq: 1\n\n") +
         base64(REPORT + RTP),
     POST + "\r\n" + OPTIONS + REPORT, 2},
    {"a tunnel's own POST inside it has no body either",
     POST + "\r\n" + base64(POST + "Content-Length: 12\r\n\r\n" + RTP),
     POST + "\r\n" + POST + "\r\n", 1},
    {"a POST without a cookie has a body", "POST /ptz HTTP/1.0\r\nContent-Length: 8\r\n\r\n" + RTP,
     "POST /ptz HTTP/1.0\r\nContent-Length: 8\r\n\r\n" + RTP.substr(0, 8), 0},
};

TEST(request_stream, reads_every_case_alike_in_any_pieces)
{
  for (const stream_case &c : CASES) {
    SCOPED_TRACE(c.what);
    guint64 dropped = 0;
    EXPECT_EQ(read_all(c.in, c.in.size(), &dropped), c.wanted);
    EXPECT_EQ(dropped, c.dropped);
    for (gsize piece : {1, 2, 3, 7}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(read_all(c.in, piece), c.wanted);
    }
  }
}

TEST(request_stream, keeps_lines_the_length_the_server_keeps)
{
  const std::string value(10000, 'x');
  const std::string out = read_all("OPTIONS * RTSP/1.0\r\nX-Long: " + value +
                                       "\r\nContent-Length: 1"
                                       "\r\n\r\n$" +
                                       OPTIONS,
                                   4096);
  const std::string kept = "X-Long: " + value.substr(0, request_stream::LONGEST_LINE - 8);
  EXPECT_EQ(out, "OPTIONS * RTSP/1.0\r\n" + kept + "\r\nContent-Length: 1\r\n\r\n$" + OPTIONS);
}

TEST(request_stream, refuses_a_header_block_above_the_limit)
{
  int calls = 0;
  request_stream stream(LIMIT, odd_channels, &calls);
  std::string out;
  const std::string start = "OPTIONS * RTSP/1.0\r\nCSeq: 5\r\n";
  stream.feed(reinterpret_cast<const guint8 *>(start.data()), start.size(), out);
  /* Endless header lines: held back up to the limit, then refused. */
  const std::string line = "X-Pad: " + std::string(100, 'p') + "\r\n";
  for (int i = 0; i < 10000; ++i) {
    stream.feed(reinterpret_cast<const guint8 *>(line.data()), line.size(), out);
    if (i < 600) {
      ASSERT_EQ(out, "") << "a block goes out whole";
    }
  }
  EXPECT_TRUE(stream.refused());
  EXPECT_EQ(out, "OPTIONS * RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 4294967295\r\n\r\n");
  EXPECT_EQ(read_all(start + line + "\r\n" + OPTIONS, 5),
            "OPTIONS * RTSP/1.0\r\nCSeq: 5\r\n" + line + "\r\n" + OPTIONS)
      << "below the limit a block is as it was";
}

TEST(request_stream, asks_the_rule_once_a_frame)
{
  int calls = 0;
  request_stream stream(LIMIT, odd_channels, &calls);
  std::string out;
  const std::string in = RTP + REPORT + RTP;
  for (const char c : in)
    stream.feed(reinterpret_cast<const guint8 *>(&c), 1, out);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(out, REPORT);
  EXPECT_FALSE(stream.refused());
}

} // namespace
