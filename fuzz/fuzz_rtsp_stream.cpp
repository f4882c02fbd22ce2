// SPDX-License-Identifier: MIT
/*
 * How the RTSP server's relay reads what a client sends, on any bytes.
 *
 * Input: one byte that picks the channels whose frames go on (the bits of
 * channel % 8) and where the input is split into two reads, then the
 * client's bytes; the server's replies are read from the same bytes.
 *
 * Checked: the output does not depend on how the input was split; what
 * the server reads is already in the plain form (read again, it comes out
 * the same, with no frame dropped); the output is at most about twice the
 * input; GStreamer's own RTSP parser, the server's, reads the output (all
 * frames kept) as it reads the input, up to where the relay refuses;
 * nothing leaks.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "channel_roles.h"
#include "request_stream.h"
#include "server_reading.h"

namespace {

constexpr guint LIMIT = 64 * 1024;

bool by_mask(guint8 channel, gpointer mask)
{
  return (*static_cast<guint8 *>(mask) >> (channel % 8)) & 1;
}

bool keep_all(guint8, gpointer)
{
  return true;
}

std::string read_in_two(const guint8 *data, size_t size, size_t split, guint8 mask, bool *in_tunnel)
{
  request_stream stream(LIMIT, by_mask, &mask);
  std::string out;
  stream.feed(data, split, out);
  stream.feed(data + split, size - split, out);
  *in_tunnel = stream.in_tunnel();
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  guint8 mask = data[0];
  ++data;
  --size;
  const size_t split = size ? (static_cast<size_t>(mask) * 131) % (size + 1) : 0;

  bool tunnel_whole = false, tunnel_split = false;
  std::string whole;
  {
    request_stream stream(LIMIT, by_mask, &mask);
    stream.feed(data, size, whole);
    tunnel_whole = stream.in_tunnel();
  }
  if (whole.size() > 2 * size + 64) /* CR alone becomes CRLF, a Content-Length is added */
    abort();
  const std::string halves = read_in_two(data, size, split, mask, &tunnel_split);
  if (tunnel_whole != tunnel_split)
    abort();
  /* Through a tunnel, the base64 comes in other pieces; the rest is alike. */
  if (!tunnel_whole) {
    if (halves != whole)
      abort();
    request_stream again(LIMIT, keep_all, nullptr);
    std::string twice;
    again.feed(reinterpret_cast<const guint8 *>(whole.data()), whole.size(), twice);
    if (twice != whole || again.frames_dropped() != 0)
      abort();
  }

  const reading_comparison compared =
      compare_readings(std::string(reinterpret_cast<const char *>(data), size), LIMIT);
  if (!compared.difference.empty()) {
    fprintf(stderr, "%s\n", compared.difference.c_str());
    abort();
  }

  channel_roles roles;
  roles.read_replies(data, size);
  return 0;
}
