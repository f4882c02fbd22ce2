/* SPDX-License-Identifier: MIT */
/* A sample's UTC time as text, from integer arithmetic alone. */
#ifndef WSPTZMD_TIME_TEXT_H
#define WSPTZMD_TIME_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace detail {

/* Room for "YYYY-MM-DDTHH:MM:SS.ffffffZ". */
constexpr std::size_t UTC_TIME_TEXT_MAX = 27;

/* The first and the last second whose year has four digits:
 * 1000-01-01T00:00:00Z and 9999-12-31T23:59:59Z. */
constexpr std::int64_t UTC_TIME_FIRST = -30610224000;
constexpr std::int64_t UTC_TIME_LAST = 253402300799;

struct civil_date {
  std::uint32_t year, month, day;
};

/*
 * The Gregorian date of day `day` counted from 0000-03-01. Counting years
 * from March puts the leap day at the end of a year, so that every month
 * but February has a fixed place, and 400 years are exactly 146097 days.
 */
constexpr civil_date civil_from_march_days(std::uint32_t day) noexcept
{
  const std::uint32_t era = day / 146097;
  const std::uint32_t day_of_era = day - era * 146097;
  const std::uint32_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint32_t march_month = (5 * day_of_year + 2) / 153;
  const std::uint32_t month = march_month < 10 ? march_month + 3 : march_month - 9;
  return {era * 400 + year_of_era + (month <= 2 ? 1u : 0u), month,
          day_of_year - (153 * march_month + 2) / 5 + 1};
}

/* Writes the `count` low decimal digits of `value` before `end`. */
inline void put_digits(char *end, std::uint32_t value, int count) noexcept
{
  for (int i = 0; i < count; ++i, value /= 10)
    *--end = static_cast<char>('0' + value % 10);
}

/*
 * The text g_time_val_to_iso8601 gives for a time whose year has four
 * digits and whose microseconds lie in 0..999999: "%Y-%m-%dT%H:%M:%S",
 * ".%06ld" unless the microseconds are 0, and "Z". Any other time gives an
 * empty text, for GLib to write (or refuse) in its own way. No time zone,
 * locale or other state of the C library is involved, which a library
 * living in other people's processes cannot vouch for.
 */
inline std::string_view utc_time_text(std::int64_t sec, std::int64_t usec,
                                      char (&buffer)[UTC_TIME_TEXT_MAX]) noexcept
{
  if (sec < UTC_TIME_FIRST || sec > UTC_TIME_LAST || usec < 0 || usec > 999999)
    return {};
  /* UTC_TIME_FIRST is a midnight, 365183 days after 0000-03-01. */
  const auto since_first = static_cast<std::uint64_t>(sec - UTC_TIME_FIRST);
  const auto day = static_cast<std::uint32_t>(since_first / 86400);
  const auto second = static_cast<std::uint32_t>(since_first - std::uint64_t{day} * 86400);
  const civil_date date = civil_from_march_days(day + 365183);

  char *p = buffer;
  const auto field = [&p](std::uint32_t value, int digits, char after) {
    put_digits(p + digits, value, digits);
    p += digits;
    *p++ = after;
  };
  field(date.year, 4, '-');
  field(date.month, 2, '-');
  field(date.day, 2, 'T');
  field(second / 3600, 2, ':');
  field(second / 60 % 60, 2, ':');
  field(second % 60, 2, usec != 0 ? '.' : 'Z');
  if (usec != 0)
    field(static_cast<std::uint32_t>(usec), 6, 'Z');
  return {buffer, static_cast<std::size_t>(p - buffer)};
}

} // namespace detail

#endif
