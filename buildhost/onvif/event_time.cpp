// SPDX-License-Identifier: MIT
#include "event_time.h"

#include <cmath>
#include <cstring>

#include "xml_text.h"
#include "xs_duration.h"

namespace onvif {

bool parse_duration(const std::string &text, gint64 *us)
{
  double seconds = 0;
  if (!read_xs_duration(text, &seconds))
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
