/* SPDX-License-Identifier: MIT */
/* What a host program tells its user on stderr. */
#ifndef WSPTZMD_HOST_REPORT_H
#define WSPTZMD_HOST_REPORT_H

#include <string>

#include <glib.h>

#include "quoted_input.h"

namespace wsptzmd_host {

/* Exit codes. */
constexpr int EXIT_RUN_FAILURE = 1;
constexpr int EXIT_USAGE = 2;

/* One line on stderr, prefixed with the program name (g_get_prgname). */
void report(const char *format, ...) G_GNUC_PRINTF(1, 2);

} // namespace wsptzmd_host

#endif
