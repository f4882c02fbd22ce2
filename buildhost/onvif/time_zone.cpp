// SPDX-License-Identifier: MIT
#include "time_zone.h"

namespace {

/* A reader of the grammar: each step takes what it matches and moves on,
 * or takes nothing and says no. */
struct tz_reader {
  // Held by reference, so the string handed to the reader must outlive it.
  const std::string &text;
  std::size_t at = 0;

  bool done() const { return at == text.size(); }
  bool take(char c)
  {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  int digits(int most)
  {
    int n = 0;
    while (n < most && at < text.size() && g_ascii_isdigit(text[at])) {
      ++at;
      ++n;
    }
    return n;
  }
  /* std or dst: three or more letters, or <...> with letters, digits and signs. */
  bool name()
  {
    const std::size_t start = at;
    if (take('<')) {
      while (at < text.size() && (g_ascii_isalnum(text[at]) || text[at] == '+' || text[at] == '-'))
        ++at;
      // The count includes the '<' but not yet the '>', so 4 means at least three characters
      // between them: "<+03>" passes, "<03>" does not.
      return at - start >= 4 && take('>');
    }
    while (at < text.size() && g_ascii_isalpha(text[at]))
      ++at;
    return at - start >= 3;
  }
  /* [+-]hh[:mm[:ss]] */
  bool offset()
  {
    // The sign is optional, so the result of the second take does not matter.
    if (!take('+'))
      take('-');
    if (digits(2) == 0)
      return false;
    // Stops at the first part without a colon. After a colon exactly two digits must follow:
    // "5:30" passes, "5:3" does not.
    for (int part = 0; part < 2 && take(':'); ++part)
      if (digits(2) != 2)
        return false;
    return true;
  }
  /* Jn, n or Mm.w.d, then an optional /time. */
  bool rule()
  {
    if (take('M')) {
      if (digits(2) == 0 || !take('.') || digits(1) != 1 || !take('.') || digits(1) != 1)
        return false;
    } else {
      take('J');
      if (digits(3) == 0)
        return false;
    }
    // The time after the slash has the shape of an offset, so a sign, minutes and seconds are
    // accepted there too.
    return !take('/') || offset();
  }
};

} // namespace

bool valid_time_zone(const std::string &tz, std::size_t *standard_length)
{
  tz_reader r{tz};
  if (tz.size() > 64 || !r.name() || !r.offset())
    return false;
  // Set as soon as the standard part has been read, so it may be written even when the rest then
  // fails.
  if (standard_length)
    *standard_length = r.at;
  if (r.done())
    return true;
  if (!r.name())
    return false;
  // The daylight offset is optional: a comma straight after the name leads on to the rules.
  if (!r.done() && tz[r.at] != ',' && !r.offset())
    return false;
  if (r.done())
    return true;
  return r.take(',') && r.rule() && r.take(',') && r.rule() && r.done();
}

GDateTime *local_date_time(gint64 utc_us, const std::string &tz, bool daylight_savings)
{
  std::size_t standard = tz.size();
  if (!valid_time_zone(tz, &standard))
    return nullptr;
  // For "CET-1CEST,M3.5.0,M10.5.0/3" the standard length is 5, and "CET-1" alone is a zone with
  // one offset all year.
  const std::string rules = daylight_savings ? tz : tz.substr(0, standard);
  g_autoptr(GTimeZone) zone = g_time_zone_new_identifier(rules.c_str());
  // The grammar checks shape and not ranges, so GLib can still turn a string down here.
  if (!zone)
    return nullptr;
  // Whole seconds only: the division drops the microseconds.
  g_autoptr(GDateTime) utc = g_date_time_new_from_unix_utc(utc_us / G_USEC_PER_SEC);
  return utc ? g_date_time_to_timezone(utc, zone) : nullptr;
}
