/* SPDX-License-Identifier: MIT */
/* Outside input as a message to a user shows it, on a terminal or in an
 * element's error. */
#ifndef WSPTZMD_HOST_QUOTED_INPUT_H
#define WSPTZMD_HOST_QUOTED_INPUT_H

#include <cstddef>
#include <string>

namespace wsptzmd_host {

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
