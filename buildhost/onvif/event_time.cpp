// SPDX-License-Identifier: MIT
#include "event_time.h"

#include <cmath>
#include <cstring>

#include "xml_text.h"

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

bool parse_duration(const std::string &text, gint64 *us)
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
  *us = static_cast<gint64>(std::llround(seconds * G_USEC_PER_SEC));
  return true;
}

std::string duration_text(gint64 us)
{
  if (us % G_USEC_PER_SEC == 0 && us % (60 * G_USEC_PER_SEC) == 0)
    return "PT" + std::to_string(us / (60 * G_USEC_PER_SEC)) + "M";
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(buffer, sizeof buffer, "%.6g", static_cast<double>(us) / G_USEC_PER_SEC);
  return std::string("PT") + buffer + "S";
}

bool parse_absolute_or_relative_time(const std::string &text, gint64 now_us, gint64 *us)
{
  gint64 span = 0;
  if (!text.empty() && text[0] == 'P') {
    if (!parse_duration(text, &span))
      return false;
    *us = now_us + span;
    return true;
  }
  return parse_utc_date_time(text, us);
}

} // namespace onvif
