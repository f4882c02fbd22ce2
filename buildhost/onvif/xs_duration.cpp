// SPDX-License-Identifier: MIT
#include "xs_duration.h"

#include <cstring>

#include <glib.h>

namespace onvif {

namespace {

/* The largest duration taken: far beyond any limit, far below overflow. */
constexpr double MAX_DURATION_S = 1e9;

/* One "nU" field: its number (a fraction only for seconds) and its unit. */
bool read_field(const char **at, double *value, char *unit)
{
  const char *p = *at;
  const char *start = p;
  while (g_ascii_isdigit(*p))
    ++p;
  if (*p == '.') {
    ++p;
    if (!g_ascii_isdigit(*p))
      return false;
    while (g_ascii_isdigit(*p))
      ++p;
  }
  if (p == start || p - start > 20 || !*p)
    return false;
  *value = g_ascii_strtod(std::string(start, static_cast<std::size_t>(p - start)).c_str(), nullptr);
  *unit = *p;
  *at = p + 1;
  return *unit == 'S' || !std::memchr(start, '.', static_cast<std::size_t>(p - start));
}

} // namespace

bool read_xs_duration(const std::string &text, double *seconds_out)
{
  const char *p = text.c_str();
  if (*p++ != 'P' || !*p)
    return false;
  double seconds = 0;
  bool in_time = false, any = false;
  /* The units in their order; each at most once. */
  static constexpr char DATE_UNITS[] = "D", TIME_UNITS[] = "HMS";
  const char *next_unit = DATE_UNITS;
  while (*p) {
    if (*p == 'T') {
      if (in_time || !p[1])
        return false;
      in_time = true;
      next_unit = TIME_UNITS;
      ++p;
      continue;
    }
    double value = 0;
    char unit = 0;
    if (!read_field(&p, &value, &unit))
      return false;
    const char *found = std::strchr(next_unit, unit);
    if (!unit || !found)
      return false;
    next_unit = found + 1;
    static constexpr double DAY = 86400, HOUR = 3600, MINUTE = 60;
    seconds += value * (!in_time ? DAY : unit == 'H' ? HOUR : unit == 'M' ? MINUTE : 1);
    any = true;
  }
  if (!any || seconds > MAX_DURATION_S)
    return false;
  *seconds_out = seconds;
  return true;
}

} // namespace onvif
