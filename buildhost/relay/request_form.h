// SPDX-License-Identifier: MIT
/*
 * The one form of a client's lines that the relay passes to the server:
 * a form that the server's own parser can read in only one way, which is
 * the way the relay reads it. Anything else is refused, not repaired,
 * since a repair is a second reading of the same bytes.
 *
 * - A request line is METHOD SP URI SP VERSION, single spaces; the method
 *   a token, the URI visible characters, the version RTSP/1.0, RTSP/2.0,
 *   HTTP/1.0 or HTTP/1.1. A line that starts with "RTSP" is a status line
 *   (the server tells the two apart by that), RTSP/1.0 SP 3DIGIT SP reason.
 * - A header line is a token, a colon right after it, and a value.
 * - No control character but HT anywhere in a line (no NUL, no CR or LF
 *   inside, no form feed, no DEL).
 */
#ifndef WSPTZMD_RTSP_REQUEST_FORM_H
#define WSPTZMD_RTSP_REQUEST_FORM_H

#include <string>

#include <glib.h>

enum class start_line { request, http_get, http_post, status, refused };

/* What the first line of a message is, or refused. */
start_line read_start_line(const std::string &line);

/* The length of the header name of `line` (the colon follows it), or 0
 * when the line is not a header line of the one form. */
gsize header_name_length(const std::string &line);

/* Whether a line's value is a Content-Length of digits only, between
 * optional blanks; its number, saturated above `limit`, in `length`. */
bool read_content_length(const std::string &value, guint limit, guint64 *length);

/* The longest x-sessioncookie the server tells apart from another: it
 * keys its tunnels on the first 23 characters. */
constexpr gsize COOKIE_MAX = 23;

/* Whether `value` (blanks around it trimmed into `cookie`) is a cookie
 * that the server reads whole: 1 to COOKIE_MAX visible characters that
 * its value splitting leaves alone. */
bool read_cookie(const std::string &value, std::string *cookie);

#endif
