// SPDX-License-Identifier: MIT
#include "xml_limits.h"

#include <cstring>

namespace onvif {

namespace {

/* Where `end` next ends, from `at`; `length` if never. */
gsize skip_past(const char *text, gsize length, gsize at, const char *end)
{
  const gsize n = std::strlen(end);
  const char *found = g_strstr_len(text + at, static_cast<gssize>(length - at), end);
  return found ? static_cast<gsize>(found - text) + n : length;
}

bool starts_with(const char *text, gsize length, gsize at, const char *prefix)
{
  const gsize n = std::strlen(prefix);
  return length - at >= n && std::memcmp(text + at, prefix, n) == 0;
}

/* A start tag from its '<' at `at`: the attributes in it (an '=' outside
 * quotes is one) and where it ends; `length` as soon as they pass `most`,
 * so that an element of thousands is not read to its end. */
gsize read_start_tag(const char *text, gsize length, gsize at, std::size_t most,
                     std::size_t *attributes)
{
  char quote = 0;
  for (gsize i = at + 1; i < length; ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '=') {
      if (++*attributes > most)
        return length;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return length;
}

} // namespace

bool within_parse_limits(const char *text, gsize length, const parse_limits &limits)
{
  std::size_t elements = 0, attributes = 0;
  gsize at = 0;
  while (at < length) {
    const char *next = static_cast<const char *>(std::memchr(text + at, '<', length - at));
    if (!next)
      return true;
    at = static_cast<gsize>(next - text);
    if (starts_with(text, length, at, "<!--")) {
      at = skip_past(text, length, at + 4, "-->");
    } else if (starts_with(text, length, at, "<![CDATA[")) {
      at = skip_past(text, length, at + 9, "]]>");
    } else if (starts_with(text, length, at, "<?")) {
      at = skip_past(text, length, at + 2, "?>");
    } else if (starts_with(text, length, at, "</") || starts_with(text, length, at, "<!")) {
      at = skip_past(text, length, at + 2, ">");
    } else {
      std::size_t in_element = 0;
      at = read_start_tag(text, length, at, limits.attributes_per_element, &in_element);
      attributes += in_element;
      if (++elements > limits.elements || in_element > limits.attributes_per_element ||
          attributes > limits.attributes)
        return false;
    }
  }
  return true;
}

} // namespace onvif
