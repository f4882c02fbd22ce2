// SPDX-License-Identifier: MIT
#include "quoted_input.h"

#include <cstdio>
#include <cstring>

#include <glib.h>

namespace wsptzmd_host {

namespace {

/* How much of an outside text a message quotes. */
constexpr std::size_t QUOTE_LIMIT = 200;

/* Escapes `text` up to `limit` bytes into `out`; returns how many bytes of
 * the text were taken (whole characters only). */
std::size_t escape_into(std::string &out, const char *text, std::size_t length, std::size_t limit,
                        bool quoted)
{
  std::size_t i = 0;
  while (i < length && i < limit) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      if (c == '\\' || (quoted && c == '\''))
        out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      /* A whole, printable UTF-8 character is kept as it is. */
      const gunichar u = g_utf8_get_char_validated(text + i, static_cast<gssize>(length - i));
      if (u < 0x110000 && g_unichar_isprint(u)) {
        const std::size_t n = static_cast<std::size_t>(g_utf8_skip[c]);
        out.append(text + i, n);
        i += n;
        continue;
      }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
    ++i;
  }
  return i;
}

} // namespace

std::string quote_input(const char *text)
{
  const std::size_t length = std::strlen(text);
  std::string out = "'";
  const std::size_t taken = escape_into(out, text, length, QUOTE_LIMIT, true);
  out += '\'';
  if (taken < length)
    out += "... (" + std::to_string(length) + " bytes)";
  return out;
}

std::string escape_input(const char *text, std::size_t limit)
{
  const std::size_t length = std::strlen(text);
  std::string out;
  if (escape_into(out, text, length, limit, false) < length)
    out += "...";
  return out;
}

} // namespace wsptzmd_host
