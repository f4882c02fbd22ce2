// SPDX-License-Identifier: MIT
/*
 * The report channels of a connection follow every SETUP reply the server
 * sends on it: a stream set up again on other channels keeps only its new
 * report channel, the streams of one session keep theirs side by side,
 * and nothing in a body or a data frame counts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_roles.h"

namespace {

std::string setup_reply(const std::string &session, const std::string &channels,
                        const std::string &ssrc)
{
  return "RTSP/1.0 200 OK\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" + channels +
         ";ssrc=" + ssrc + ";mode=\"PLAY\"\r\nSession: " + session +
         ";timeout=60\r\nContent-Length: 0\r\n\r\n";
}

std::string reports_of(const std::string &replies)
{
  channel_roles roles;
  for (const char c : replies) /* a byte at a time: no reply comes whole */
    roles.read_replies(reinterpret_cast<const guint8 *>(&c), 1);
  std::string channels;
  for (int channel = 0; channel < 256; ++channel)
    if (roles.carries_reports(static_cast<guint8>(channel)))
      channels += std::to_string(channel) + " ";
  return channels;
}

struct roles_case {
  const char *what;
  std::string replies, reports;
};

const std::string BODY_WITH_TRANSPORT = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 40\r\n\r\n"
                                        "Transport: RTP/AVP/TCP;interleaved=8-9\r\n";

const std::vector<roles_case> CASES = {
    {"a SETUP makes the second channel a report channel", setup_reply("s1", "0-1", "AA"), "1 "},
    {"set up again on other channels, the old report channel is gone",
     setup_reply("s1", "0-1", "AA") + setup_reply("s1", "2-3", "AA"), "3 "},
    {"the streams of one session keep theirs",
     setup_reply("s1", "0-1", "AA") + setup_reply("s1", "2-3", "BB"), "1 3 "},
    {"another session's stream on channels once taken has them alone",
     setup_reply("s1", "0-1", "AA") + setup_reply("s1", "2-3", "AA") +
         setup_reply("s2", "1-4", "AA"),
     "3 4 "},
    {"a former report channel named as an RTP channel is none",
     setup_reply("s1", "4-5", "AA") + setup_reply("s2", "5-6", "AA"), "6 "},
    {"a body and a frame are skipped whole",
     std::string("$\x01\x00\x05", 4) + "abcde" + BODY_WITH_TRANSPORT +
         setup_reply("s1", "0-1", "AA"),
     "1 "},
    {"a reply without channels changes nothing",
     setup_reply("s1", "0-1", "AA") + "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: s1\r\n\r\n", "1 "},
};

TEST(channel_roles, follow_every_setup_reply)
{
  for (const roles_case &c : CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reports_of(c.replies), c.reports);
  }
}

TEST(channel_roles, keep_a_bounded_book_of_streams)
{
  /* Session after session on one connection, each on channels the server
   * let go of: the book holds one stream per pair of channels at most. */
  std::string replies;
  for (int i = 0; i < 5000; ++i)
    replies += setup_reply("s" + std::to_string(i),
                           std::to_string(i % 8 * 2) + "-" + std::to_string(i % 8 * 2 + 1), "AA");
  EXPECT_EQ(reports_of(replies), "1 3 5 7 9 11 13 15 ");
}

} // namespace
