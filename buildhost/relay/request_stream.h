// SPDX-License-Identifier: MIT
/*
 * What a client sends on its RTSP connection, read message by message and
 * written out again in one plain form for the server to read: requests
 * (and replies) with every header line on its own CRLF-ended line, folded
 * lines unfolded, one Content-Length the body agrees with, and each
 * message whole; frames of interleaved data as they came, or left out
 * where the channel rule says so. A message whose lines are outside the
 * one form of request_form.h (or longer than the server keeps) is not
 * passed on: the server gets a request it answers with 400 and closes.
 * Since the server reads only lines of that form, it reads the same
 * message boundaries, headers and tunnels as this reader.
 *
 * A body above the limit is announced to the server as such, which it
 * refuses (413, and closes the connection): from there on, nothing more is
 * passed. So is a header block above HEADER_BLOCK_MAX, of which the server
 * gets only the first line and the CSeq. An HTTP POST that opens a tunnel
 * (one x-sessioncookie) has no body: the rest of that connection is base64
 * of further messages, which are read and written out the same way,
 * base64 again; HTTP inside the tunnel is refused.
 *
 * Bounded: the longest line the server keeps, one header block and the
 * bytes of one call.
 */
#ifndef WSPTZMD_RTSP_REQUEST_STREAM_H
#define WSPTZMD_RTSP_REQUEST_STREAM_H

#include <string>

#include <glib.h>

#include "request_form.h"

/* Whether a frame of interleaved data on `channel` goes on to the server. */
using channel_rule = bool (*)(guint8 channel, gpointer data);

/* Whether an HTTP GET (or, `post`, a POST) with `cookie` may make its half
 * of a tunnel; a refused one is refused as a message outside the form. */
using tunnel_rule = bool (*)(const std::string &cookie, bool post, gpointer data);

class request_stream {
public:
  /* `admit` may be null: every tunnel is let in. */
  request_stream(guint body_limit, channel_rule keep, gpointer data, tunnel_rule admit = nullptr);

  /* Reads `size` more bytes from the client and appends to `out` what the
   * server is to read of them. */
  void feed(const guint8 *bytes, gsize size, std::string &out);

  /* True once a message was refused: the rest is dropped. */
  bool refused() const { return outer.at == phase::refused || inner.at == phase::refused; }

  /* The x-sessioncookie of the connection's latest HTTP request that was
   * let in (empty: none), which names the tunnel that a GET and a POST
   * make together. */
  const std::string &http_cookie() const { return cookie; }

  /* True once a POST made this connection the client's half of a tunnel. */
  bool in_tunnel() const { return tunnel; }

  /* Frames of interleaved data left out so far. */
  guint64 frames_dropped() const { return outer.dropped + inner.dropped; }

  /* The longest line the server keeps, and the largest header block. */
  static constexpr gsize LONGEST_LINE = 4095;
  static constexpr gsize HEADER_BLOCK_MAX = 64 * 1024;

private:
  /* line_cr: a line's CR was read, its LF is due; line_done: a line ended,
   * the next byte says whether it goes on; block_cr: the blank line's CR
   * was read. */
  enum class phase {
    start,
    frame_header,
    frame_body,
    line,
    line_cr,
    line_done,
    block_cr,
    body,
    refused
  };

  /* One level of messages: the connection's own, or those in its tunnel. */
  struct reader {
    explicit reader(bool tunnels) : tunnel_allowed(tunnels) {}
    bool tunnel_allowed;
    phase at = phase::start;
    std::string line, block;
    std::string first_line, cseq_line, cookie; /* of the message being read */
    guint lines = 0;
    start_line kind = start_line::request;
    guint lengths = 0, cookies = 0; /* Content-Length and x-sessioncookie lines */
    guint64 length = 0;             /* of the Content-Length, saturated */
    guint8 frame[3] = {};           /* channel and length of a frame */
    guint frame_got = 0;
    bool keep_frame = false;
    guint64 remaining = 0; /* of a frame's or a body's bytes */
    guint64 dropped = 0;
  };

  /* Reads from `bytes` into `out`; returns how many it took, fewer than
   * `size` only when a tunnel opens (the rest is base64), which sets
   * `tunnel`. */
  gsize read(reader &r, const guint8 *bytes, gsize size, std::string &out);
  /* False once the line is refused, or the header block is above
   * HEADER_BLOCK_MAX. */
  bool commit_line(reader &r, std::string &out);
  void read_frame_header(reader &r, guint8 byte, std::string &out);
  bool read_line_byte(reader &r, char c, std::string &out);
  bool read_first_line(reader &r);
  bool read_header_line(reader &r);
  /* Passes on what makes the server refuse the message and close: 413
   * when it is too large, 400 when it is outside the one form. */
  void refuse(reader &r, std::string &out, bool too_large);
  void end_block(reader &r, std::string &out);
  void read_tunnel(const guint8 *bytes, gsize size, std::string &out);

  guint body_limit;
  channel_rule keep;
  gpointer keep_data;
  tunnel_rule admit;
  reader outer{true}, inner{false};
  bool tunnel = false;
  std::string cookie;
  gint base64_state = 0;
  guint base64_save = 0;
  std::string decoded, plain;
};

#endif
