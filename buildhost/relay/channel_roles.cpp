// SPDX-License-Identifier: MIT
#include "channel_roles.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr gsize LONGEST_LINE = 4096;

bool header_is(const std::string &line, const char *name)
{
  const gsize n = std::char_traits<char>::length(name);
  // The size test comes first, so that the character at n exists. Names match in any case, as RTSP
  // headers do.
  return line.size() > n && line[n] == ':' && g_ascii_strncasecmp(line.c_str(), name, n) == 0;
}

/* The value of `name` (up to the next ';') in a Transport or Session
 * value, or empty. */
std::string parameter(const std::string &value, const char *name)
{
  const gsize n = std::char_traits<char>::length(name);
  for (gsize at = 0; at < value.size();) {
    gsize end = value.find(';', at);
    end = end == std::string::npos ? value.size() : end;
    // In "RTP/AVP/TCP;interleaved=2-3;ssrc=1A" the name "interleaved=" gives "2-3". A name with
    // nothing after it gives the same empty result as a missing one.
    if (end - at > n && value.compare(at, n, name) == 0)
      return value.substr(at + n, end - at - n);
    at = end + 1;
  }
  return {};
}

} // namespace

// A state machine over the server's byte stream, in which RTSP replies and interleaved frames mix.
// Its state lives in members, so a call may end in the middle of a line, frame header or body and
// the next one carries on there.
void channel_roles::read_replies(const guint8 *bytes, gsize size)
{
  gsize i = 0;
  while (i < size) {
    const char c = static_cast<char>(bytes[i]);
    switch (at) {
    case phase::start:
      ++i;
      if (c == '$') {
        frame_got = 0;
        at = phase::frame_header;
      } else if (c != '\r' && c != '\n') {
        // The first byte of a reply already belongs to its first line. What the previous reply
        // left behind is cleared here, so that its session or channels cannot leak into this one.
        line.assign(1, c);
        body = 0;
        session.clear();
        ssrc.clear();
        rtp = rtcp = -1;
        at = phase::line;
      }
      break;
    case phase::frame_header:
      frame[frame_got++] = bytes[i++];
      if (frame_got == 3) {
        // After the '$' come the channel and a 16-bit length, high byte first: 0x01 0x2C is 300
        // bytes to skip.
        remaining = static_cast<guint64>(frame[1]) << 8 | frame[2];
        at = remaining ? phase::skip : phase::start;
      }
      break;
    case phase::skip: {
      // Takes no more than this call holds; the rest stays in remaining for the next one.
      const gsize n = static_cast<gsize>(std::min<guint64>(remaining, size - i));
      i += n;
      remaining -= n;
      if (remaining == 0)
        at = phase::start;
      break;
    }
    case phase::line:
      ++i;
      if (c == '\n') {
        end_line();
      } else if (c != '\r' && line.size() < LONGEST_LINE) {
        // An overlong line is cut at LONGEST_LINE, which bounds the memory, and its remaining
        // bytes are dropped up to the newline.
        line += c;
      }
      break;
    }
  }
}

void channel_roles::end_line()
{
  if (!line.empty()) {
    if (header_is(line, "Content-Length")) {
      body = std::strtoull(line.c_str() + 15, nullptr, 10);
    } else if (header_is(line, "Session")) {
      // The value starts after "Session:", 8 characters, and ends before any ';', so "Session:
      // 1234;timeout=60" gives "1234".
      const gsize from = line.find_first_not_of(' ', 8);
      session = from == std::string::npos ? "" : line.substr(from, line.find(';', from) - from);
    } else if (header_is(line, "Transport")) {
      const std::string channels = parameter(line.substr(10), "interleaved=");
      ssrc = parameter(line.substr(10), "ssrc=");
      if (!channels.empty()) {
        char *end = nullptr;
        const unsigned long first = std::strtoul(channels.c_str(), &end, 10);
        // A single number means that RTCP uses the next channel: "4" gives 4 and 5.
        const unsigned long second = *end == '-' ? std::strtoul(end + 1, nullptr, 10) : first + 1;
        // A frame header has one byte for the channel. Other values leave rtp at -1, and end_reply
        // then ignores the reply.
        if (first < 256 && second < 256 && first != second) {
          rtp = static_cast<int>(first);
          rtcp = static_cast<int>(second);
        }
      }
    }
    line.clear();
    return;
  }
  end_reply();
  /* The blank line: the body follows. */
  remaining = body;
  at = remaining ? phase::skip : phase::start;
}

/* A reply that set a stream up on channels: they are that stream's now,
 * and no other's. */
void channel_roles::end_reply()
{
  if (rtp < 0)
    return;
  const auto channels = std::make_pair(static_cast<guint>(rtp), static_cast<guint>(rtcp));
  for (auto s = streams.begin(); s != streams.end();) {
    const auto &[old_rtp, old_rtcp] = s->second;
    // One shared channel is enough to drop the older stream: a new one on 1-2 removes one on 0-1.
    if (old_rtp == channels.first || old_rtp == channels.second || old_rtcp == channels.first ||
        old_rtcp == channels.second)
      s = streams.erase(s);
    else
      ++s;
  }
  // The ssrc is part of the key so that streams of one session stay apart when their replies name
  // different ones.
  streams[session + " " + ssrc] = channels;
  // Rebuilt from the streams that remain, so that the RTCP channels of erased ones do not stay
  // marked.
  reports.reset();
  for (const auto &[name, stream] : streams)
    reports.set(stream.second);
  rtp = rtcp = -1;
}
