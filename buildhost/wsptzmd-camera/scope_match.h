// SPDX-License-Identifier: MIT
/*
 * WS-Discovery's scope matching: whether a scope a Probe names is one of
 * the camera's, under the rule the Probe's MatchBy gives.
 */
#ifndef WSPTZMD_CAMERA_SCOPE_MATCH_H
#define WSPTZMD_CAMERA_SCOPE_MATCH_H

#include <string>
#include <string_view>
#include <vector>

/* The rules by their URIs; a Probe without MatchBy means rfc3986. */
constexpr const char *MATCH_BY_RFC3986 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986";
constexpr const char *MATCH_BY_STRCMP0 = "http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0";

/* Whether the rule is one this camera matches by. */
bool known_match_rule(std::string_view match_by);

/*
 * rfc3986: the scheme and the authority equal ignoring case, and the path
 * segments of `wanted` a prefix, segment by segment and with case, of
 * those of `offered`, after unescaping each segment; neither may hold a
 * "." or ".." segment; query and fragment are not compared. strcmp0: the
 * texts equal. Any other rule matches nothing.
 */
bool scope_matches(std::string_view match_by, std::string_view wanted, std::string_view offered);

/* Whether every scope in `wanted` matches one of `offered` (none wanted:
 * true). */
bool scopes_match(std::string_view match_by, const std::vector<std::string> &wanted,
                  const std::vector<std::string> &offered);

#endif
