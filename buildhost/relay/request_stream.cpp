// SPDX-License-Identifier: MIT
#include "request_stream.h"

#include <algorithm>

#include "request_form.h"

namespace {

/* What a body above the limit is announced as: above any limit, so that
 * the server refuses it however it reads the number. */
constexpr const char *REFUSED_LENGTH = "Content-Length: 4294967295\r\n\r\n";

/* What a message outside the one form is passed on as: a request the
 * server answers with 400 Bad Request (and the message's CSeq, if it came
 * before), after which it closes the connection. A header line without a
 * colon is what its parser refuses. */
constexpr const char *REFUSED_REQUEST = "OPTIONS * RTSP/1.0\r\n";
constexpr const char *REFUSED_LINE = "-\r\n\r\n";

} // namespace

request_stream::request_stream(guint limit, channel_rule rule, gpointer data, tunnel_rule tunnels)
    : body_limit(limit), keep(rule), keep_data(data), admit(tunnels)
{
}

void request_stream::feed(const guint8 *bytes, gsize size, std::string &out)
{
  if (!tunnel) {
    const gsize taken = read(outer, bytes, size, out);
    bytes += taken;
    size -= taken;
  }
  if (tunnel)
    read_tunnel(bytes, size, out);
}

void request_stream::read_tunnel(const guint8 *bytes, gsize size, std::string &out)
{
  if (size == 0 || inner.at == phase::refused)
    return;
  decoded.resize(size / 4 * 3 + 3);
  const gsize n =
      g_base64_decode_step(reinterpret_cast<const gchar *>(bytes), size,
                           reinterpret_cast<guchar *>(&decoded[0]), &base64_state, &base64_save);
  plain.clear();
  read(inner, reinterpret_cast<const guint8 *>(decoded.data()), n, plain);
  if (plain.empty())
    return;
  /* Each piece whole, padding and all: the server's decoder takes padding
   * in the middle of its input, and nothing waits for the next piece. */
  gchar *text = g_base64_encode(reinterpret_cast<const guchar *>(plain.data()), plain.size());
  out += text;
  g_free(text);
}

gsize request_stream::read(reader &r, const guint8 *bytes, gsize size, std::string &out)
{
  gsize i = 0;
  while (i < size) {
    const char c = static_cast<char>(bytes[i]);
    switch (r.at) {
    case phase::start:
      ++i;
      if (c == '$') {
        r.frame_got = 0;
        r.at = phase::frame_header;
      } else if (c != '\r' && c != '\n') { /* blank lines between messages are skipped */
        r.line.assign(1, c);
        r.lines = 0;
        r.kind = start_line::request;
        r.lengths = r.cookies = 0;
        r.length = 0;
        r.cseq_line.clear();
        r.at = phase::line;
      }
      break;
    case phase::frame_header:
      read_frame_header(r, bytes[i++], out);
      break;
    case phase::frame_body:
    case phase::body: {
      const gsize n = static_cast<gsize>(std::min<guint64>(r.remaining, size - i));
      if (r.at == phase::body || r.keep_frame)
        out.append(reinterpret_cast<const char *>(bytes + i), n);
      i += n;
      r.remaining -= n;
      if (r.remaining == 0)
        r.at = phase::start;
      break;
    }
    case phase::line:
    case phase::line_cr:
    case phase::line_done:
    case phase::block_cr:
      ++i;
      if (!read_line_byte(r, c, out))
        return size;
      /* A POST's header block opens its tunnel: the rest is base64. */
      if (r.at == phase::start && r.kind == start_line::http_post) {
        tunnel = true;
        return i;
      }
      break;
    case phase::refused:
      return size;
    }
  }
  return i;
}

void request_stream::read_frame_header(reader &r, guint8 byte, std::string &out)
{
  r.frame[r.frame_got++] = byte;
  if (r.frame_got < 3)
    return;
  r.keep_frame = keep(r.frame[0], keep_data);
  if (r.keep_frame) {
    out += '$';
    out.append(reinterpret_cast<const char *>(r.frame), 3);
  } else {
    ++r.dropped;
  }
  r.remaining = static_cast<guint64>(r.frame[1]) << 8 | r.frame[2];
  r.at = r.remaining ? phase::frame_body : phase::start;
}

/*
 * Every line ends in CRLF, the blank line too: a CR or an LF alone is
 * refused, since the server's reader takes some of their mixes for the
 * end of the block and others not. A line that goes on (folded, the next
 * begins with a blank) is unfolded into one. False once refused.
 */
bool request_stream::read_line_byte(reader &r, char c, std::string &out)
{
  switch (r.at) {
  case phase::line:
    if (c == '\r')
      r.at = phase::line_cr;
    else if (c == '\n')
      break;
    else if (r.line.size() <= LONGEST_LINE) /* one more than kept: too long */
      r.line += c;
    return true;
  case phase::line_cr:
    if (c != '\n')
      break;
    r.at = phase::line_done;
    return true;
  case phase::line_done:
    if (c == ' ' || c == '\t') {
      for (const char folded : {' ', c})
        if (r.line.size() <= LONGEST_LINE)
          r.line += folded;
      r.at = phase::line;
      return true;
    }
    if (c == '\n' || !commit_line(r, out))
      break;
    if (c == '\r') {
      r.at = phase::block_cr;
    } else {
      r.line.assign(1, c);
      r.at = phase::line;
    }
    return true;
  case phase::block_cr:
    if (c != '\n')
      break;
    end_block(r, out);
    return r.at != phase::refused;
  default:
    break;
  }
  if (r.at != phase::refused)
    refuse(r, out, false);
  return false;
}

bool request_stream::commit_line(reader &r, std::string &out)
{
  const std::string &line = r.line;
  const bool first = r.lines++ == 0;
  if (line.size() > LONGEST_LINE || !(first ? read_first_line(r) : read_header_line(r))) {
    refuse(r, out, false);
    return false;
  }
  if (!line.empty()) { /* a Content-Length was taken out */
    r.block += line;
    r.block += "\r\n";
  }
  r.line.clear();
  if (r.block.size() <= HEADER_BLOCK_MAX)
    return true;
  /* Refused as a body above the limit is, so that the server answers
   * (with the request's CSeq) and closes; the lines are not kept. */
  refuse(r, out, true);
  return false;
}

bool request_stream::read_first_line(reader &r)
{
  r.kind = read_start_line(r.line);
  r.first_line = r.line;
  /* HTTP only opens a tunnel, and only on the connection itself. */
  const bool http = r.kind == start_line::http_get || r.kind == start_line::http_post;
  return r.kind != start_line::refused && (!http || r.tunnel_allowed);
}

/* A header line of the one form, a Content-Length only once and of digits,
 * an HTTP request's cookie only once and of a length the server keeps
 * whole. The Content-Length is left out of the block: the one the server
 * reads is written by end_block. */
bool request_stream::read_header_line(reader &r)
{
  const std::string &line = r.line;
  const gsize name_length = header_name_length(line);
  if (name_length == 0)
    return false;
  const std::string name = line.substr(0, name_length), value = line.substr(name_length + 1);
  const bool http = r.kind == start_line::http_get || r.kind == start_line::http_post;
  if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) {
    if (r.lengths++ > 0 || !read_content_length(value, body_limit, &r.length))
      return false;
    r.line.clear();
    return true;
  }
  if (r.cseq_line.empty() && g_ascii_strcasecmp(name.c_str(), "CSeq") == 0)
    r.cseq_line = line;
  if (http && g_ascii_strcasecmp(name.c_str(), "x-sessioncookie") == 0) {
    if (r.cookies++ > 0 || !read_cookie(value, &r.cookie))
      return false;
  }
  return true;
}

void request_stream::refuse(reader &r, std::string &out, bool too_large)
{
  if (too_large) {
    out += r.first_line + "\r\n";
  } else {
    out += REFUSED_REQUEST;
  }
  if (!r.cseq_line.empty())
    out += r.cseq_line + "\r\n";
  out += too_large ? REFUSED_LENGTH : REFUSED_LINE;
  r.block.clear();
  r.line.clear();
  r.at = phase::refused;
}

void request_stream::end_block(reader &r, std::string &out)
{
  const bool http = r.kind == start_line::http_get || r.kind == start_line::http_post;
  if (http &&
      (r.cookies != 1 || (admit && !admit(r.cookie, r.kind == start_line::http_post, keep_data)))) {
    refuse(r, out, false);
    return;
  }
  if (http)
    cookie = r.cookie;
  out += r.block;
  r.block.clear();
  r.at = phase::start;
  if (r.kind == start_line::http_post) { /* a tunnel's POST has no body */
    out += "\r\n";
  } else if (r.lengths == 0) {
    out += "\r\n";
  } else if (r.length > body_limit) {
    out += REFUSED_LENGTH;
    r.at = phase::refused;
  } else {
    out += "Content-Length: " + std::to_string(r.length) + "\r\n\r\n";
    r.remaining = r.length;
    if (r.remaining)
      r.at = phase::body;
  }
}
