// SPDX-License-Identifier: MIT
#include "channel_roles.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Follows the bytes a server sends to one client and notes which interleaved channels carry
// reports. A state machine skips frames and bodies by their length and judges each header line
// when it ends. Its state stays in the object between calls, so input may be cut anywhere but must
// arrive in order and without gaps.
constexpr gsize LONGEST_LINE = 4096;

bool header_is(const std::string &line, const char *name)
{
  const gsize n = std::char_traits<char>::length(name);
  return line.size() > n && line[n] == ':' && g_ascii_strncasecmp(line.c_str(), name, n) == 0;
}

} // namespace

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
        line.assign(1, c);
        body = 0;
        at = phase::line;
      }
      break;
    case phase::frame_header:
      frame[frame_got++] = bytes[i++];
      if (frame_got == 3) {
        // The bytes after '$' are the channel and a big-endian length: 1, 0x01, 0x02 skips 258
        // bytes. A length of zero has nothing to skip.
        remaining = static_cast<guint64>(frame[1]) << 8 | frame[2];
        at = remaining ? phase::skip : phase::start;
      }
      break;
    case phase::skip: {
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
    } else if (header_is(line, "Transport")) {
      const gsize at_channels = line.find("interleaved=");
      if (at_channels != std::string::npos) {
        char *end = nullptr;
        const unsigned long rtp = std::strtoul(line.c_str() + at_channels + 12, &end, 10);
        // "interleaved=2-3" clears channel 2 and sets 3; a lone "interleaved=4" takes 5 as the
        // report channel.
        const unsigned long rtcp = *end == '-' ? std::strtoul(end + 1, nullptr, 10) : rtp + 1;
        if (rtp < 256)
          reports.reset(rtp);
        if (rtcp < 256 && rtcp != rtp)
          reports.set(rtcp);
      }
    }
    line.clear();
    return;
  }
  /* The blank line: the body follows. */
  remaining = body;
  at = remaining ? phase::skip : phase::start;
}
