// SPDX-License-Identifier: MIT
/*
 * The relay and the server read a client's bytes alike: what the relay
 * passes on, read by GStreamer's own RTSP parser, is what that parser
 * reads of the client's bytes themselves, message for message, up to
 * where the relay refuses; a refusal is a request the server answers with
 * an error and closes on. Every control character in every place of a
 * message, plain and inside a tunnel, and the forms the two used to read
 * differently.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_reading.h"

namespace {

constexpr guint LIMIT = 64 * 1024;

std::string base64(const std::string &plain)
{
  gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(plain.data()), plain.size());
  std::string s(text);
  g_free(text);
  return s;
}

std::string frame(guint8 channel, const std::string &payload)
{
  return std::string{'$', static_cast<char>(channel), 0, static_cast<char>(payload.size())} +
         payload;
}

/* Compares the two readings of `in`; returns whether the relay refused. */
bool expect_agreement(const std::string &in)
{
  const reading_comparison compared = compare_readings(in, LIMIT);
  EXPECT_EQ(compared.difference, "");
  return compared.refused;
}

const std::string OPTIONS = "OPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n";
/* After the message in question: a body of 5 if a Content-Length of 5
 * counts, a data frame, a request; where the message ends shows. */
const std::string AFTER = "hello" + frame(0, "rtp-data") + OPTIONS;
const std::string POST = "POST /ptz HTTP/1.0\r\nx-sessioncookie: c00k1e\r\n\r\n";

std::string message(const std::string &start, const std::string &line)
{
  return start + "\r\nCSeq: 1\r\n" + line + "\r\nContent-Length: 5\r\n\r\n";
}

/* Where a byte can stand in a message. */
std::vector<std::pair<const char *, std::string>> places(char c)
{
  const std::string b(1, c);
  return {
      {"before the colon", message("SET_PARAMETER * RTSP/1.0", "X-A" + b + ": 1")},
      {"before a Content-Length's colon",
       "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length" + b + ": 5\r\n\r\n"},
      {"in the name", message("SET_PARAMETER * RTSP/1.0", "X" + b + "A: 1")},
      {"first in a line", message("SET_PARAMETER * RTSP/1.0", b + "X-A: 1")},
      {"in the value", message("SET_PARAMETER * RTSP/1.0", "X-A: 1" + b + "2")},
      {"in a Content-Length's value",
       "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: " + b + "5\r\n\r\n"},
      {"in the request line", message("SET_PARAMETER" + b + "* RTSP/1.0", "X-A: 1")},
      {"in the URI", message("SET_PARAMETER /p" + b + "z RTSP/1.0", "X-A: 1")},
      {"in a tunnel's POST",
       "POST /ptz HTTP/1.0\r\nx-sessioncookie" + b + ": c00k1e\r\n\r\n" + base64(OPTIONS)},
      {"in a tunnel's cookie",
       "POST /ptz HTTP/1.0\r\nx-sessioncookie: c00" + b + "k1e\r\n\r\n" + base64(OPTIONS)},
  };
}

TEST(server_agreement, every_control_character_in_every_place)
{
  for (int c = 0; c < 0x80; ++c) {
    if (c >= 0x20 && c != 0x7f && c != ' ')
      continue;
    for (const auto &[where, in] : places(static_cast<char>(c))) {
      SCOPED_TRACE(testing::Message() << "byte " << c << " " << where);
      const bool refused = expect_agreement(in + AFTER);
      if (c != '\t' && c != ' ') {
        EXPECT_TRUE(refused);
      }
      /* The same, after a message, inside a tunnel. */
      if (std::string(where).find("tunnel") == std::string::npos) {
        const bool refused_inside = expect_agreement(POST + base64(OPTIONS + in + AFTER));
        EXPECT_EQ(refused_inside, refused);
      }
    }
  }
}

/* The readings that once differed, and forms near them. */
const std::vector<std::pair<const char *, std::string>> FORMS = {
    {"a form feed before a Content-Length's colon, frames after",
     "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length\f: 8\r\n\r\n" + frame(0, "abcd") +
         OPTIONS},
    {"a header line that begins with NUL",
     "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n" + std::string(1, '\0') + "X: y\r\n" + OPTIONS},
    {"a POST written with tabs",
     "POST\t/ptz\tHTTP/1.0\r\nx-sessioncookie: c00k1e\r\n\r\n" + base64(OPTIONS)},
    {"a POST with two cookies", "POST /ptz HTTP/1.0\r\nx-sessioncookie: a\r\n"
                                "x-sessioncookie: b\r\n\r\n" +
                                    base64(OPTIONS)},
    {"a cookie longer than the server keys on",
     "POST /ptz HTTP/1.0\r\nx-sessioncookie: " + std::string(30, 'c') + "\r\n\r\n" +
         base64(OPTIONS)},
    {"a cookie the server splits",
     "POST /ptz HTTP/1.0\r\nx-sessioncookie: a,b\r\n\r\n" + base64(OPTIONS)},
    {"a tunnel's POST with a body it does not have",
     "POST /ptz HTTP/1.0\r\nx-sessioncookie: c00k1e\r\nContent-Length: 4\r\n\r\n" +
         base64(OPTIONS)},
    {"two Content-Length headers", "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 2\r\n"
                                   "Content-Length: 5\r\n\r\n" +
                                       AFTER},
    {"a folded Content-Length",
     "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length:\r\n 5\r\n\r\n" + AFTER},
    {"a folded header", "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nX-A: 1\r\n\t 2\r\n"
                        "Content-Length: 5\r\n\r\n" +
                            AFTER},
    {"CR CR ends a block for the server", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\r" + AFTER},
    {"CRLF CR and a byte", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\rX-A: 1\r\n\r\n" + OPTIONS},
    {"LF LF", "OPTIONS * RTSP/1.0\nCSeq: 1\n\n" + OPTIONS},
    {"a request without CSeq", "OPTIONS * RTSP/1.0\r\n\r\n" + OPTIONS},
    {"a status line from the client", "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n" + OPTIONS},
    {"a body above the limit",
     "SET_PARAMETER * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 70000\r\n\r\n"},
    {"a message cut short", "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX-A"},
    {"HTTP inside a tunnel", POST + base64(POST + OPTIONS)},
    {"frames, requests and bodies in a tunnel",
     POST + base64(frame(1, "rtcp") + OPTIONS +
                   "SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\n"
                   "Content-Length: 5\r\n\r\n" +
                   AFTER)},
};

TEST(server_agreement, the_forms_once_read_two_ways)
{
  for (const auto &[what, in] : FORMS) {
    SCOPED_TRACE(what);
    expect_agreement(in);
  }
}

} // namespace
