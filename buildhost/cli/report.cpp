// SPDX-License-Identifier: MIT
#include "report.h"

#include <cstdarg>
#include <cstdio>

namespace wsptzmd_host {

// Formats the message in full, then writes it to stderr as one flushed line, prefixed "wsptzmd" if
// no program name is set.
void report(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  g_autofree char *text = g_strdup_vprintf(format, args);
  va_end(args);
  const char *name = g_get_prgname();
  std::fprintf(stderr, "%s: %s\n", name ? name : "wsptzmd", text);
  std::fflush(stderr);
}

} // namespace wsptzmd_host
