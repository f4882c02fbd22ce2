/* SPDX-License-Identifier: MIT */
/* What a host program tells its user on stderr. */
#ifndef WSPTZMD_HOST_REPORT_H
#define WSPTZMD_HOST_REPORT_H

#include <string>

#include <glib.h>

namespace wsptzmd_host {

/* Exit codes. */
constexpr int EXIT_RUN_FAILURE = 1;
constexpr int EXIT_USAGE = 2;

/* One line on stderr, prefixed with the program name (g_get_prgname). */
void report(const char *format, ...) G_GNUC_PRINTF(1, 2);

/* Outside input (an option value, a line of a file) as a message quotes it:
 * in single quotes, at most about 200 bytes of it, every byte that is not
 * printable UTF-8 written as \xHH and a backslash or quote escaped. A
 * longer text is cut and followed by "... (N bytes)". */
std::string quote_input(const char *text);

/* The same escaping without quotes or the cut, for text that already holds
 * outside input, such as a GLib error message, cut at `limit` bytes. */
std::string escape_input(const char *text, std::size_t limit);

} // namespace wsptzmd_host

#endif
