/* SPDX-License-Identifier: MIT */
/*
 * The longest sampling interval and full-status refresh a host takes, the
 * same whether they come from a command line or an element's property.
 */
#ifndef WSPTZMD_HOST_LIMITS_H
#define WSPTZMD_HOST_LIMITS_H

#include <glib.h>

namespace wsptzmd_host {

constexpr guint MAX_INTERVAL_MS = 24 * 60 * 60 * 1000; /* a day */
constexpr guint MAX_REFRESH_S = 24 * 60 * 60;          /* a day */

} // namespace wsptzmd_host

#endif
