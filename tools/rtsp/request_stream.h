// SPDX-License-Identifier: MIT
/*
 * What a client sends on its RTSP connection, read message by message and
 * written out again in one plain form for the server to read: requests
 * (and replies) with every header line on its own CRLF-ended line, folded
 * lines unfolded, lines cut at the length the server keeps, one
 * Content-Length the body agrees with, and each message whole; frames of
 * interleaved data as they came, or left out where the channel rule says
 * so. Since the server reads only this form, it reads the same message
 * boundaries as this reader, whatever the client sent.
 *
 * A body above the limit is announced to the server as such, which it
 * refuses (and closes the connection): from there on, nothing more is
 * passed. So is a header block above HEADER_BLOCK_MAX, of which the server
 * gets only the first line and the CSeq. An HTTP POST that opens a tunnel (x-sessioncookie) has no
 * body: the rest of that connection is base64 of further messages, which are read and written out
 * the same way, base64 again.
 *
 * Bounded: the longest line the server keeps, one header block and the
 * bytes of one call.
 */
#ifndef WSPTZMD_RTSP_REQUEST_STREAM_H
#define WSPTZMD_RTSP_REQUEST_STREAM_H

#include <string>

#include <glib.h>

/* Whether a frame of interleaved data on `channel` goes on to the server. */
using channel_rule = bool (*)(guint8 channel, gpointer data);

class request_stream {
public:
  request_stream(guint body_limit, channel_rule keep, gpointer data);

  /* Reads `size` more bytes from the client and appends to `out` what the
   * server is to read of them. */
  void feed(const guint8 *bytes, gsize size, std::string &out);

  /* True once a body above the limit was announced: the rest is dropped. */
  bool refused() const { return outer.at == phase::refused || inner.at == phase::refused; }

  /* The x-sessioncookie of the connection's latest HTTP request (empty:
   * none), which names the tunnel that a GET and a POST make together. */
  const std::string &http_cookie() const { return cookie; }

  /* True once a POST made this connection the client's half of a tunnel. */
  bool in_tunnel() const { return tunnel; }

  /* Frames of interleaved data left out so far. */
  guint64 frames_dropped() const { return outer.dropped + inner.dropped; }

  /* The longest line the server keeps, and the largest header block. */
  static constexpr gsize LONGEST_LINE = 4095;
  static constexpr gsize HEADER_BLOCK_MAX = 64 * 1024;

private:
  enum class phase { start, frame_header, frame_body, line, line_done, body, refused };

  /* One level of messages: the connection's own, or those in its tunnel. */
  struct reader {
    explicit reader(bool tunnels) : tunnel_allowed(tunnels) {}
    bool tunnel_allowed;
    phase at = phase::start;
    std::string line, block;
    std::string first_line, cseq_line; /* of the message being read */
    guint lines = 0;
    bool http = false, post = false, cookie = false, has_length = false;
    guint64 length = 0;   /* of the first Content-Length, saturated */
    bool skip_lf = false; /* an LF right after a line's CR belongs to it */
    guint8 frame[3] = {}; /* channel and length of a frame */
    guint frame_got = 0;
    bool keep_frame = false;
    guint64 remaining = 0; /* of a frame's or a body's bytes */
    guint64 dropped = 0;
  };

  /* Reads from `bytes` into `out`; returns how many it took, fewer than
   * `size` only when a tunnel opens (the rest is base64), which sets
   * `tunnel`. */
  gsize read(reader &r, const guint8 *bytes, gsize size, std::string &out);
  /* False once the header block is above HEADER_BLOCK_MAX: refused. */
  bool commit_line(reader &r, std::string &out);
  void end_block(reader &r, std::string &out);
  void read_tunnel(const guint8 *bytes, gsize size, std::string &out);

  guint body_limit;
  channel_rule keep;
  gpointer keep_data;
  reader outer{true}, inner{false};
  bool tunnel = false;
  std::string cookie;
  gint base64_state = 0;
  guint base64_save = 0;
  std::string decoded, plain;
};

#endif
