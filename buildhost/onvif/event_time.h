// SPDX-License-Identifier: MIT
/* The times of the events service: xs:duration and the absolute or
 * relative times (wsnt:AbsoluteOrRelativeTimeType) of a termination. */
#ifndef WSPTZMD_ONVIF_EVENT_TIME_H
#define WSPTZMD_ONVIF_EVENT_TIME_H

#include <string>

#include <glib.h>

namespace onvif {

/* A non-negative xs:duration in days, hours, minutes and seconds
 * ("PT5S", "PT1M30.5S", "P1DT2H") as microseconds; false for anything
 * else, years and months among them (their length depends on the date). */
bool parse_duration(const std::string &text, gint64 *us);

/* `us` as an xs:duration ("PT2M", "PT0.5S"). */
std::string duration_text(gint64 us);

/* A duration from `now_us` or an xs:dateTime (UTC unless it says
 * otherwise), as microseconds since 1970. */
bool parse_absolute_or_relative_time(const std::string &text, gint64 now_us, gint64 *us);

} // namespace onvif

#endif
