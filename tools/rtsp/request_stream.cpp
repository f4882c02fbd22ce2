// SPDX-License-Identifier: MIT
#include "request_stream.h"

#include <algorithm>

namespace {

/* What a body above the limit is announced as: above any limit, so that
 * the server refuses it however it reads the number. */
constexpr const char *REFUSED_LENGTH = "Content-Length: 4294967295\r\n\r\n";

bool is_space(char c)
{
  return c == ' ' || c == '\t';
}

std::string trimmed(const std::string &text, gsize from, gsize to)
{
  while (from < to && is_space(text[from]))
    ++from;
  while (to > from && is_space(text[to - 1]))
    --to;
  return text.substr(from, to - from);
}

/* A Content-Length value read as the server's C library reads a number:
 * leading blanks, a sign, digits up to the first other character (none:
 * 0). A negative or a value above `limit` comes back above it. */
guint64 length_value(const std::string &value, guint limit)
{
  gsize i = 0;
  while (i < value.size() && g_ascii_isspace(value[i]))
    ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-'))
    negative = value[i++] == '-';
  guint64 n = 0;
  bool digits = false;
  for (; i < value.size() && g_ascii_isdigit(value[i]); ++i) {
    digits = true;
    if (n <= limit)
      n = n * 10 + static_cast<guint64>(value[i] - '0');
  }
  if (negative && digits && n > 0)
    return static_cast<guint64>(limit) + 1;
  return n;
}

} // namespace

request_stream::request_stream(guint limit, channel_rule rule, gpointer data)
    : body_limit(limit), keep(rule), keep_data(data)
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
      if (c != '\r' && c != '\n')
        r.skip_lf = false;
      if (c == '$') {
        r.frame_got = 0;
        r.at = phase::frame_header;
      } else if (c != '\r' && c != '\n') { /* blank lines between messages are skipped */
        r.line.assign(1, c);
        r.lines = 0;
        r.http = r.post = r.cookie = r.has_length = false;
        r.length = 0;
        r.at = phase::line;
      }
      break;
    case phase::frame_header:
      r.frame[r.frame_got++] = bytes[i++];
      if (r.frame_got == 3) {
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
      break;
    case phase::frame_body:
    case phase::body: {
      if (r.skip_lf) { /* the blank line's LF, if it ended in CR */
        r.skip_lf = false;
        if (c == '\n') {
          ++i;
          break;
        }
      }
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
      ++i;
      if (c == '\r' || c == '\n') {
        r.skip_lf = c == '\r';
        r.at = phase::line_done;
      } else if (r.line.size() < LONGEST_LINE) {
        r.line += c;
      }
      break;
    case phase::line_done:
      /* A line is over only when the next one does not continue it. */
      ++i;
      if (r.skip_lf && c == '\n') {
        r.skip_lf = false;
        break;
      }
      r.skip_lf = false;
      if (is_space(c)) {
        for (const char folded : {' ', c})
          if (r.line.size() < LONGEST_LINE)
            r.line += folded;
        r.at = phase::line;
        break;
      }
      if (!commit_line(r, out))
        return size;
      if (c == '\r' || c == '\n') {
        end_block(r, out);
        r.skip_lf = c == '\r';
        if (r.tunnel_allowed && r.http && r.post && r.cookie) {
          tunnel = true;
          return i;
        }
      } else {
        r.line.assign(1, c);
        r.at = phase::line;
      }
      break;
    case phase::refused:
      return size;
    }
  }
  return i;
}

bool request_stream::commit_line(reader &r, std::string &out)
{
  const std::string &line = r.line;
  if (r.lines++ == 0) {
    r.first_line = line;
    r.cseq_line.clear();
    const gsize method_end = std::min(line.find(' '), line.size());
    const gsize version_start = line.rfind(' ') == std::string::npos ? 0 : line.rfind(' ') + 1;
    r.post = g_ascii_strncasecmp(line.c_str(), "POST", method_end) == 0 && method_end == 4;
    r.http = g_ascii_strncasecmp(line.c_str() + version_start, "HTTP/", 5) == 0;
    r.block += line;
    r.block += "\r\n";
  } else {
    const gsize colon = line.find(':');
    const std::string name = trimmed(line, 0, std::min(colon, line.size()));
    if (colon != std::string::npos && g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) {
      /* The first one counts, as for the server; the one it reads is ours. */
      if (!r.has_length) {
        r.has_length = true;
        r.length = length_value(line.substr(colon + 1), body_limit);
      }
    } else {
      if (colon != std::string::npos && r.cseq_line.empty() &&
          g_ascii_strcasecmp(name.c_str(), "CSeq") == 0)
        r.cseq_line = line;
      if (colon != std::string::npos && g_ascii_strcasecmp(name.c_str(), "x-sessioncookie") == 0) {
        r.cookie = true;
        if (r.tunnel_allowed && r.http)
          cookie = trimmed(line, colon + 1, line.size());
      }
      r.block += line;
      r.block += "\r\n";
    }
  }
  r.line.clear();
  if (r.block.size() <= HEADER_BLOCK_MAX)
    return true;
  /* Refused as a body above the limit is, so that the server answers
   * (with the request's CSeq) and closes; the lines are not kept. */
  out += r.first_line + "\r\n";
  if (!r.cseq_line.empty())
    out += r.cseq_line + "\r\n";
  out += REFUSED_LENGTH;
  r.block.clear();
  r.at = phase::refused;
  return false;
}

void request_stream::end_block(reader &r, std::string &out)
{
  out += r.block;
  r.block.clear();
  r.at = phase::start;
  if (r.http && r.post && r.cookie) { /* a tunnel's POST has no body */
    out += "\r\n";
  } else if (!r.has_length) {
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
