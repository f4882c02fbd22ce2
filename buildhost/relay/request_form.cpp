// SPDX-License-Identifier: MIT
#include "request_form.h"

#include <cstring>

namespace {

/* The server's parse buffers: a method of up to 19 characters, a URI of
 * up to 4095. */
constexpr gsize METHOD_MAX = 19, URI_MAX = 4095;

bool is_token_char(char c)
{
  // strchr also finds the terminating NUL of its string, so '\0' has to be ruled out first.
  return g_ascii_isalnum(c) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

/* A character that may stand in a line: anything but a control
 * character, except HT. */
bool is_line_char(char c)
{
  // Compared unsigned, so that bytes from 0x80 up, such as UTF-8 text, pass where a signed char
  // would be negative.
  const auto u = static_cast<guchar>(c);
  return c == '\t' || (u >= 0x20 && u != 0x7f);
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t';
}

// Checks the half-open range [from, to). An empty range passes, so callers that need at least one
// character test for that themselves.
bool all_of(const std::string &text, gsize from, gsize to, bool (*fits)(char))
{
  for (gsize i = from; i < to; ++i)
    if (!fits(text[i]))
      return false;
  return true;
}

bool is_uri_char(char c)
{
  return c != ' ' && c != '\t' && is_line_char(c);
}

bool is_digit(char c)
{
  return g_ascii_isdigit(c);
}

start_line read_status_line(const std::string &line)
{
  /* RTSP/1.0 SP 3DIGIT [SP reason] */
  if (line.compare(0, 9, "RTSP/1.0 ") != 0 || line.size() < 12 || !all_of(line, 9, 12, is_digit) ||
      line[9] == '0' || line[9] > '5')
    return start_line::refused;
  // "RTSP/1.0 200" and "RTSP/1.0 200 OK" pass; "RTSP/1.0 2000" does not.
  if (line.size() > 12 && line[12] != ' ')
    return start_line::refused;
  return start_line::status;
}

} // namespace

start_line read_start_line(const std::string &line)
{
  if (!all_of(line, 0, line.size(), is_line_char))
    return start_line::refused;
  // A line that begins like a version is never tried as a request, even if its first word would do
  // as a method.
  if (line.compare(0, 4, "RTSP") == 0 || line.compare(0, 4, "HTTP") == 0)
    return line[0] == 'R' ? read_status_line(line) : start_line::refused;
  const gsize method_end = line.find(' ');
  const gsize uri_end =
      method_end == std::string::npos ? method_end : line.find(' ', method_end + 1);
  // In "OPTIONS * RTSP/1.0" the spaces are at 7 and 9, which leaves a URI of one character. Two
  // spaces in a row would leave an empty one and are refused. The test for a missing space comes
  // first, as the lengths after it depend on it.
  if (uri_end == std::string::npos || method_end == 0 || method_end > METHOD_MAX ||
      uri_end == method_end + 1 || uri_end - method_end - 1 > URI_MAX ||
      !all_of(line, 0, method_end, is_token_char) ||
      !all_of(line, method_end + 1, uri_end, is_uri_char))
    return start_line::refused;
  // The version is all that follows the second space, so even a trailing blank makes the line
  // refused.
  const std::string method = line.substr(0, method_end), version = line.substr(uri_end + 1);
  const bool get = g_ascii_strcasecmp(method.c_str(), "GET") == 0;
  const bool post = g_ascii_strcasecmp(method.c_str(), "POST") == 0;
  if (version == "RTSP/1.0" || version == "RTSP/2.0")
    return get || post ? start_line::refused : start_line::request;
  if (version == "HTTP/1.0" || version == "HTTP/1.1")
    return get ? start_line::http_get : post ? start_line::http_post : start_line::refused;
  return start_line::refused;
}

// Returns 0 for a line that is no header. "CSeq: 3" gives 4, while "CSeq : 3" gives 0, as the
// colon must follow the name directly.
gsize header_name_length(const std::string &line)
{
  gsize name = 0;
  while (name < line.size() && is_token_char(line[name]))
    ++name;
  if (name == 0 || name == line.size() || line[name] != ':' ||
      !all_of(line, name + 1, line.size(), is_line_char))
    return 0;
  return name;
}

bool read_content_length(const std::string &value, guint limit, guint64 *length)
{
  gsize from = 0, to = value.size();
  while (from < to && is_blank(value[from]))
    ++from;
  while (to > from && is_blank(value[to - 1]))
    --to;
  if (from == to || !all_of(value, from, to, is_digit))
    return false;
  guint64 n = 0;
  // Stops at the first value past the limit, so the number cannot overflow. With a limit of 100,
  // "99999" ends at 999 and the result is still true: the caller has to compare the length with
  // its limit.
  for (gsize i = from; i < to && n <= limit; ++i)
    n = n * 10 + static_cast<guint64>(value[i] - '0');
  *length = n;
  return true;
}

bool read_cookie(const std::string &value, std::string *cookie)
{
  gsize from = 0, to = value.size();
  while (from < to && is_blank(value[from]))
    ++from;
  while (to > from && is_blank(value[to - 1]))
    --to;
  /* The server splits a value at commas outside quotes and comments. */
  const auto fits = [](char c) {
    return c > 0x20 && c < 0x7f && std::strchr(",\"()\\", c) == nullptr;
  };
  // Blanks around the value are trimmed, but one inside it refuses the whole cookie, and *cookie
  // is then left as it was.
  if (from == to || to - from > COOKIE_MAX || !all_of(value, from, to, fits))
    return false;
  cookie->assign(value, from, to - from);
  return true;
}
