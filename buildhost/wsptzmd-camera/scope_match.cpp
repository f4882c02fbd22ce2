// SPDX-License-Identifier: MIT
#include "scope_match.h"

#include <optional>

#include <glib.h>

namespace {

// What split_uri keeps of a URI; query and fragment are dropped. A segment may contain '/' once
// unescaped, so paths must be compared element by element and not joined again.
struct uri_parts {
  std::string scheme, authority;
  std::vector<std::string> segments; /* unescaped */
};

// Folds only the ASCII letters, whatever the locale; other bytes must be identical.
bool same_ignoring_case(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i]))
      return false;
  return true;
}

/* A segment with its %XX escapes decoded; none when an escape is broken
 * or hides a NUL. Decoding after the split keeps an escaped '/' inside its
 * segment. */
std::optional<std::string> unescape(std::string_view segment)
{
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      out += segment[i];
      continue;
    }
    // Both digits must lie inside the segment. The size test comes first because it guards the two
    // reads: in "%2F" the last index is 2 and passes, while "%2" stops here.
    if (i + 2 >= segment.size() || !g_ascii_isxdigit(segment[i + 1]) ||
        !g_ascii_isxdigit(segment[i + 2]))
      return std::nullopt;
    // For "%2F" this is 2 * 16 + 15 = 47, the character '/'.
    const int value =
        g_ascii_xdigit_value(segment[i + 1]) * 16 + g_ascii_xdigit_value(segment[i + 2]);
    if (value == 0)
      return std::nullopt;
    out += static_cast<char>(value);
    // Skips the two digits; the loop's own step skips the '%'.
    i += 2;
  }
  return out;
}

bool split_path(std::string_view path, std::vector<std::string> *segments)
{
  /* "/a/b/" and "/a/b" name the same place for a prefix match. */
  if (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  // Only one slash goes from each end: "//a" keeps an empty first segment, which counts in the
  // comparison, while "/" leaves no segments and so, as the wanted path, is a prefix of every
  // path.
  if (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::optional<std::string> segment = unescape(path.substr(0, slash));
    // Tested on the decoded text, so "%2E%2E" is refused just as ".." is.
    if (!segment || *segment == "." || *segment == "..")
      return false;
    segments->push_back(*segment);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return true;
}

/* RFC 3986's generic syntax, as far as the rule needs it; none for a
 * text without a scheme or with a dot segment. */
std::optional<uri_parts> split_uri(std::string_view uri)
{
  const std::size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos)
    return std::nullopt;
  uri_parts parts;
  parts.scheme = std::string(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 1);
  // Cut before the authority is looked for, so a '/' inside a query or fragment is never taken for
  // the start of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    parts.authority = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!split_path(rest, &parts.segments))
    return std::nullopt;
  return parts;
}

bool rfc3986_matches(std::string_view wanted, std::string_view offered)
{
  const std::optional<uri_parts> w = split_uri(wanted), o = split_uri(offered);
  // The size test also keeps the loop below inside the offered segments. Whole segments are
  // compared: a wanted "/a/b" matches "/a/b/c" but not "/a/bc".
  if (!w || !o || !same_ignoring_case(w->scheme, o->scheme) ||
      !same_ignoring_case(w->authority, o->authority) || w->segments.size() > o->segments.size())
    return false;
  for (std::size_t i = 0; i < w->segments.size(); ++i)
    if (w->segments[i] != o->segments[i])
      return false;
  return true;
}

} // namespace

bool known_match_rule(std::string_view match_by)
{
  return match_by.empty() || match_by == MATCH_BY_RFC3986 || match_by == MATCH_BY_STRCMP0;
}

bool scope_matches(std::string_view match_by, std::string_view wanted, std::string_view offered)
{
  if (match_by.empty() || match_by == MATCH_BY_RFC3986)
    return rfc3986_matches(wanted, offered);
  if (match_by == MATCH_BY_STRCMP0)
    return wanted == offered;
  return false;
}

bool scopes_match(std::string_view match_by, const std::vector<std::string> &wanted,
                  const std::vector<std::string> &offered)
{
  // Without this test an unknown rule with no wanted scopes would skip the loop and return true.
  if (!known_match_rule(match_by))
    return false;
  for (const std::string &w : wanted) {
    bool found = false;
    for (const std::string &o : offered)
      found = found || scope_matches(match_by, w, o);
    if (!found)
      return false;
  }
  return true;
}
