// SPDX-License-Identifier: MIT
/*
 * What the server reads of a client's bytes: one plain form of every
 * message, data frames on a refused channel left out, whatever the
 * folding or the way the bytes were split into reads; a message outside
 * the one form refused.
 */
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "request_stream.h"

namespace {

// 65536 bytes, so the Content-Length of 65537 in CASES is the first value above it.
constexpr guint LIMIT = 64 * 1024;

/* The channel rule of these tests: odd channels (reports) go on. */
bool odd_channels(guint8 channel, gpointer calls)
{
  // Counts through the caller's pointer, which must point to an int. That count is how a test sees
  // how often the rule was asked.
  ++*static_cast<int *>(calls);
  return channel % 2 == 1;
}

// The same layout as on the wire: '$', the channel, then the payload's size in two bytes, high
// byte first. An empty payload gives a bare header of four bytes.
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
  // Each call pads its own text. Two results joined can thus carry '=' in the middle of a tunnel's
  // body, as in the tunnel case of CASES, where the first part is 12 + 31 = 43 bytes and ends in
  // "==".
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
  // The search starts at the cookie, so it finds the blank line that ends the POST's headers; the
  // 4 steps over that line.
  const gsize body = out.find("\r\n\r\n", post_end) + 4;
  gsize n = 0;
  guchar *plain = g_base64_decode(out.c_str() + body, &n);
  // Built with the decoded length because frames hold NUL bytes, where a plain C string would
  // stop.
  std::string view = out.substr(0, body) + std::string(reinterpret_cast<char *>(plain), n);
  g_free(plain);
  return view;
}

std::string read_all(const std::string &in, gsize piece, guint64 *dropped = nullptr)
{
  // A fresh counter and a fresh stream for each call, so no state passes from one case or piece
  // size to the next.
  int calls = 0;
  request_stream stream(LIMIT, odd_channels, &calls);
  std::string out;
  // Feeds `piece` bytes at a time, the last piece cut to what is left. `piece` must not be 0, or
  // the loop would not advance.
  for (gsize i = 0; i < in.size(); i += piece)
    stream.feed(reinterpret_cast<const guint8 *>(in.data()) + i, std::min(piece, in.size() - i),
                out);
  if (dropped)
    *dropped = stream.frames_dropped();
  return server_view(out);
}

// `wanted` is compared with the server's view, so tunnel contents stand there in plain form.
// `dropped` counts the refused frames, not their bytes.
struct stream_case {
  const char *what;
  std::string in, wanted;
  guint64 dropped;
};

const std::string OPTIONS = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
// The explicit length of 4 keeps the NUL inside the literal. The letters are joined with + because
// "a" right after \x01 would be read as part of the escape.
const std::string REPORT = frame(1, std::string("\x81\xc9\x00\x01", 4) + "abcd");
// 4 bytes of header and 8 of payload make 12 in all, the Content-Length of the body case in CASES.
const std::string RTP = frame(0, std::string("\x80\x60\x00\x01", 4) + "efgh");
// Ends after a header line, without the blank line, so that a case can add headers of its own
// before closing the block.
const std::string POST = "POST /ptz HTTP/1.0\r\nx-sessioncookie: c00k1e\r\n"
                         "Content-Type: application/x-rtsp-tunnelled\r\n";

/* What the server is given for a message outside the one form: a
 * request it answers with 400, with the CSeq read before the fault. */
const std::string REFUSED = "OPTIONS * RTSP/1.0\r\n-\r\n\r\n";
// The lone "-" is a header line without a colon, one of the faults in REFUSED_LINES. The CSeq
// ahead of it lets the client match the 400 to its request.
const std::string REFUSED_CSEQ = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n-\r\n\r\n";

// Worked numbers: 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so it must count as too
// large and not as a body of one byte. Any length above the limit goes out as 4294967295, the
// largest 32-bit value. The twelve body bytes that look like an RTP frame go on and leave
// `dropped` at 0. In the tunnel case the POST's own Content-Length is taken out, and the RTP
// frames at both ends of the decoded data are dropped, which gives 2.
const std::vector<stream_case> CASES = {
    {"a plain request goes on as it is", OPTIONS, OPTIONS, 0},
    {"a folded line is unfolded", "OPTIONS * RTSP/1.0\r\nCSeq:\r\n 1\r\n\r\n",
     "OPTIONS * RTSP/1.0\r\nCSeq:  1\r\n\r\n", 0},
    {"blank lines between messages are left out", "\r\n\r\n" + OPTIONS + "\n\r\n" + OPTIONS,
     OPTIONS + OPTIONS, 0},
    {"a report goes on, a frame on the RTP channel does not",
     RTP + REPORT + OPTIONS + RTP + RTP + REPORT, REPORT + OPTIONS + REPORT, 3},
    {"an empty frame on the RTP channel", frame(0, "") + OPTIONS, OPTIONS, 1},
    {"a body is a body, frames and all, with the Content-Length written once",
     "SET_PARAMETER * RTSP/1.0\r\ncontent-length:  12 \r\nCSeq: 2\r\n\r\n" + RTP + OPTIONS,
     "SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 12\r\n\r\n" + RTP + OPTIONS, 0},
    {"a body above the limit is announced so, and nothing after it goes on",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 65537\r\n\r\n" + RTP + OPTIONS,
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967295\r\n\r\n", 0},
    {"a number that wraps is above the limit",
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967297\r\n\r\n" + RTP,
     "SET_PARAMETER * RTSP/1.0\r\nContent-Length: 4294967295\r\n\r\n", 0},
    {"the messages in a tunnel are read the same way",
     POST + "Content-Length: 32767\r\n\r\n" + base64(RTP + OPTIONS) + base64(REPORT + RTP),
     POST + "\r\n" + OPTIONS + REPORT, 2},
    {"a POST without a cookie has a body", "POST /ptz HTTP/1.0\r\nContent-Length: 8\r\n\r\n" + RTP,
     REFUSED, 0},
    {"what follows a refusal is not read", OPTIONS + "OPTIONS * RTSP/1.0\nCSeq: 1\n\n" + OPTIONS,
     OPTIONS + REFUSED, 0},
};

/* Each is refused with the CSeq before it, in a request and in a tunnel:
 * the classes of bytes and forms that the server reads otherwise. */
const std::vector<std::pair<const char *, std::string>> REFUSED_LINES = {
    {"a form feed before the colon", "Content-Length\f: 5"},
    {"a blank before the colon", "Content-Length : 5"},
    {"a NUL first", std::string("\0X-A: b", 7)},
    {"a NUL in the value", std::string("X-A: b\0c", 8)},
    {"a control character in the name", "X\x01A: b"},
    {"a control character in the value", "X-A: b\x1f"
                                         "c"},
    {"DEL in the value", "X-A: b\x7f"},
    {"a name outside the token characters", "X(A): b"},
    {"no colon", "X-A b"},
    {"no name", ": b"},
    {"a second Content-Length", "Content-Length: 0\r\nContent-Length: 0"},
    {"a Content-Length with a sign", "Content-Length: +1"},
    {"a Content-Length with more than digits", "Content-Length: 3x"},
    {"an empty Content-Length", "Content-Length: "},
    {"a CR alone", "X-A: b\rX-B: c"},
    {"an LF alone", "X-A: b\nX-B: c"},
    {"a line longer than the server keeps", "X-A: " + std::string(4091, 'a')},
};

TEST(request_stream, refuses_every_line_outside_the_one_form)
{
  for (const auto &[what, line] : REFUSED_LINES) {
    SCOPED_TRACE(what);
    // The line under test comes after the CSeq, so the refusal has a CSeq to carry.
    const std::string request = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n" + line + "\r\n\r\n";
    // One read holds the refused request and a good one after it; the good one must not come out.
    EXPECT_EQ(read_all(request + OPTIONS, request.size() + OPTIONS.size()), REFUSED_CSEQ);
    EXPECT_EQ(read_all(request, 1), REFUSED_CSEQ);
    // Pieces of 5 bytes do not line up with base64's groups of four, so groups are split across
    // reads. The good request ahead of the fault must still go on.
    EXPECT_EQ(read_all(POST + "\r\n" + base64(OPTIONS + request), 5),
              POST + "\r\n" + OPTIONS + REFUSED_CSEQ);
  }
  // With "X-A: " this line is 5 + 4090 = 4095 bytes and passes; the one in REFUSED_LINES has 4096
  // and is refused.
  const std::string longest = "X-A: " + std::string(4090, 'a');
  EXPECT_EQ(read_all("OPTIONS * RTSP/1.0\r\n" + longest + "\r\n\r\n", 100),
            "OPTIONS * RTSP/1.0\r\n" + longest + "\r\n\r\n")
      << "the longest line the server keeps goes on";
}

TEST(request_stream, refuses_every_start_line_outside_the_one_form)
{
  for (const char *line :
       {"OPTIONS  * RTSP/1.0", "OPTIONS\t* RTSP/1.0", "OPTIONS * RTSP/1.0 ", " OPTIONS * RTSP/1.0",
        "OPTIONS * RTSP/1.1", "OPTIONS * rtsp/1.0", "OPTIONS *", "OPTIONS \x01 RTSP/1.0",
        "OPT(ONS * RTSP/1.0", "GET /ptz RTSP/1.0", "DESCRIBE /ptz HTTP/1.0", "POST\t/ptz\tHTTP/1.0",
        "HTTP/1.0 200 OK", "RTSP/1.0 20 OK", "RTSP/1.0 200OK", "RTSPX * RTSP/1.0",
        "AVERYLONGMETHODNAMEX * RTSP/1.0"}) {
    SCOPED_TRACE(line);
    // REFUSED holds no CSeq although the request has one: the start line is at fault before the
    // CSeq is reached.
    EXPECT_EQ(read_all(std::string(line) + "\r\nCSeq: 1\r\n\r\n", 3), REFUSED);
  }
  // The near neighbours of the refused lines: a status line may lack its reason, an unknown method
  // may pass, and a method may have 19 letters where 20 are refused.
  for (const char *line : {"RTSP/1.0 200 OK", "RTSP/1.0 551", "PLAY rtsp://h/ptz RTSP/2.0",
                           "NEWMETHOD * RTSP/1.0", "AVERYLONGMETHODNAME * RTSP/1.0"}) {
    SCOPED_TRACE(line);
    const std::string message = std::string(line) + "\r\nCSeq: 1\r\n\r\n";
    EXPECT_EQ(read_all(message, 3), message);
  }
}

TEST(request_stream, opens_a_tunnel_only_for_one_cookie_the_server_keys_whole)
{
  const std::string post = "POST /ptz HTTP/1.0\r\n";
  const std::string cookie23 = "x-sessioncookie: " + std::string(23, 'c') + "\r\n";
  // In turn: no cookie, one of 24 characters, two cookies, a comma in the value, a form feed in
  // the name, and an empty value. GET and POST are held to the same rule.
  for (const std::string &cookies : std::vector<std::string>{
           std::string(), "x-sessioncookie: " + std::string(24, 'c') + "\r\n",
           "x-sessioncookie: a\r\nx-sessioncookie: b\r\n", std::string("x-sessioncookie: a,b\r\n"),
           std::string("x-sessioncookie\f: a\r\n"), std::string("x-sessioncookie: \r\n")}) {
    SCOPED_TRACE(cookies);
    EXPECT_EQ(read_all(post + cookies + "\r\n" + base64(OPTIONS), 4), REFUSED);
    EXPECT_EQ(read_all("GET /ptz HTTP/1.0\r\n" + cookies + "\r\n", 4), REFUSED);
  }
  int calls = 0;
  // Fed directly, since read_all() keeps its stream to itself and the tunnel state is wanted here.
  // The cookie has 23 characters, the longest that these cases let through.
  request_stream stream(LIMIT, odd_channels, &calls);
  std::string out;
  const std::string in = post + cookie23 + "\r\n" + base64(OPTIONS);
  stream.feed(reinterpret_cast<const guint8 *>(in.data()), in.size(), out);
  EXPECT_TRUE(stream.in_tunnel());
  EXPECT_EQ(stream.http_cookie(), std::string(23, 'c'));
  EXPECT_EQ(server_view(out), post + cookie23 + "\r\n" + OPTIONS);
}

TEST(request_stream, reads_every_case_alike_in_any_pieces)
{
  for (const stream_case &c : CASES) {
    SCOPED_TRACE(c.what);
    guint64 dropped = 0;
    EXPECT_EQ(read_all(c.in, c.in.size(), &dropped), c.wanted);
    EXPECT_EQ(dropped, c.dropped);
    // These sizes cut frame headers, line ends and base64 groups at different places; the result
    // must not depend on where a read ended.
    for (gsize piece : {1, 2, 3, 7}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(read_all(c.in, piece), c.wanted);
    }
  }
}

// Leaves its data pointer alone, as it must: the test that uses it passes a vector of strings
// there, which odd_channels would write to as an int.
bool no_channels(guint8, gpointer)
{
  return false;
}

/* The tunnel rule of these tests: a GET for the cookie "get", a POST for
 * "post". */
bool by_name(const std::string &cookie, bool post, gpointer asked)
{
  // Notes each question before answering, so refused tunnels appear in the list too.
  static_cast<std::vector<std::string> *>(asked)->push_back(cookie + (post ? " POST" : " GET"));
  return cookie == (post ? "post" : "get");
}

TEST(request_stream, lets_in_only_the_tunnels_the_rule_admits)
{
  std::vector<std::string> asked;
  for (const auto &[in, cookie, wanted] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET /ptz HTTP/1.0\r\nx-sessioncookie: get\r\n\r\n", "get",
            "GET /ptz HTTP/1.0\r\nx-sessioncookie: get\r\n\r\n"},
           {"GET /ptz HTTP/1.0\r\nx-sessioncookie: post\r\n\r\n", "", REFUSED},
           {"POST /ptz HTTP/1.0\r\nx-sessioncookie: get\r\n\r\n" + base64(OPTIONS), "", REFUSED},
           {"POST /ptz HTTP/1.0\r\nx-sessioncookie: post\r\n\r\n" + base64(OPTIONS), "post",
            "POST /ptz HTTP/1.0\r\nx-sessioncookie: post\r\n\r\n" + base64(OPTIONS)},
       }) {
    SCOPED_TRACE(in);
    /* Both rules share their data: here, what the tunnel rule was asked. */
    request_stream stream(LIMIT, no_channels, &asked, by_name);
    std::string out;
    stream.feed(reinterpret_cast<const guint8 *>(in.data()), in.size(), out);
    // Compared without server_view(), so the contents of an admitted POST must come out as base64
    // again.
    EXPECT_EQ(out, wanted);
    // A tunnel the rule turns down leaves the cookie empty.
    EXPECT_EQ(stream.http_cookie(), cookie);
  }
  // One question per stream, in the order of the cases.
  EXPECT_EQ(asked, (std::vector<std::string>{"get GET", "post GET", "get POST", "post POST"}));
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
  // The refused block keeps its start line and CSeq but none of the padding, and announces the
  // same huge length as a body above the limit. The thousands of lines fed afterwards add nothing.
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
  // Three frames arrive as 36 single bytes, yet the rule is asked once for each, whether the frame
  // is dropped or goes on.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(out, REPORT);
  EXPECT_FALSE(stream.refused());
}

} // namespace
