// SPDX-License-Identifier: MIT
/* POSIX TZ strings, as ONVIF's TimeZone carries them ("CET-1CEST,M3.5.0,
 * M10.5.0/3"): checked by their grammar, never looked up as a file. */
#ifndef WSPTZMD_ONVIF_TIME_ZONE_H
#define WSPTZMD_ONVIF_TIME_ZONE_H

#include <string>

#include <glib.h>

/* Whether `tz` is a POSIX TZ string; `standard_length`, when given, gets
 * the length of its standard-time part (name and offset), which is what
 * applies when daylight saving is off. */
bool valid_time_zone(const std::string &tz, std::size_t *standard_length = nullptr);

/* `utc_us` in the zone `tz` (valid), as a GDateTime (transfer full: release
 * with g_date_time_unref); null when out of range. */
GDateTime *local_date_time(gint64 utc_us, const std::string &tz, bool daylight_savings);

#endif
