// SPDX-License-Identifier: MIT
/* The time text is GLib's own: wherever the library writes it itself, it
 * is compared with g_time_val_to_iso8601 on edge times and on many random
 * ones; everywhere else the library leaves it to GLib. */
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "render/time_text.h"
#include "render_support.h"

namespace {

using namespace test;

struct glib_result {
  bool refused;
  std::string text;
};

/* What GLib writes, and whether it refused. Only microseconds GLib takes
 * come here, so it never warns. */
glib_result glib_time_text(std::int64_t sec, std::int64_t usec)
{
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal time;
  time.tv_sec = static_cast<glong>(sec);
  time.tv_usec = static_cast<glong>(usec);
  char *text = g_time_val_to_iso8601(&time);
  G_GNUC_END_IGNORE_DEPRECATIONS
  glib_result r{text == nullptr, text ? text : ""};
  g_free(text);
  return r;
}

/* A year of four digits from 1000, as the fast path writes it. */
bool four_digit_year(const std::string &text)
{
  return text.size() > 4 && text[0] >= '1' && text[0] <= '9' && text[4] == '-' &&
         text.find_first_not_of("0123456789") == 4;
}

/* The library's text is GLib's, and it declines exactly the times whose
 * text GLib would not write with a four-digit year. */
void expect_same_as_glib(std::int64_t sec, std::int64_t usec)
{
  char buffer[detail::UTC_TIME_TEXT_MAX];
  const std::string ours(detail::utc_time_text(sec, usec, buffer));
  const glib_result glib = glib_time_text(sec, usec);
  if (ours.empty())
    EXPECT_TRUE(glib.refused || !four_digit_year(glib.text))
        << sec << "." << usec << " declined; GLib writes " << glib.text;
  else
    EXPECT_EQ(glib.text, ours) << sec << "." << usec;
}

/* The times a glong holds on this target. */
bool fits_glong(std::int64_t sec)
{
  return sec >= std::numeric_limits<glong>::min() && sec <= std::numeric_limits<glong>::max();
}

TEST(TimeTextTest, EdgeTimesAsGlibWritesThem)
{
  const std::int64_t day = 86400;
  const std::int64_t seconds[] = {
      0,
      -1,
      1,
      day - 1,
      -day,
      951782400,              /* 2000-02-29 */
      951868800,              /* 2000-03-01 */
      -2203891200,            /* 1900-03-01, no leap day in 1900 */
      -2203977600,            /* 1900-02-28 */
      13574563200,            /* 2400-02-29 */
      13574563200 - 1,        /* the second before it */
      1330473600 + day - 1,   /* 2012-02-29T23:59:59 */
      1356998400 - 1,         /* 2012-12-31T23:59:59 */
      2147483647,             /* the last second of a 32-bit time */
      -2147483647 - 1,        /* the first one */
      detail::UTC_TIME_FIRST, /* 1000-01-01T00:00:00 */
      detail::UTC_TIME_FIRST - 1,
      detail::UTC_TIME_LAST, /* 9999-12-31T23:59:59 */
      detail::UTC_TIME_LAST + 1,
      -62135596800, /* 0001-01-01 */
      -62135596801, /* the year 0 */
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
  };
  for (const std::int64_t sec : seconds) {
    if (!fits_glong(sec))
      continue;
    for (const std::int64_t usec : {0, 1, 10, 500000, 999999})
      expect_same_as_glib(sec, usec);
  }
}

TEST(TimeTextTest, RandomTimesAsGlibWritesThem)
{
  std::mt19937_64 random(20130101);
  /* Most of them on either side of the four-digit years. */
  const std::int64_t lowest = fits_glong(detail::UTC_TIME_FIRST)
                                  ? detail::UTC_TIME_FIRST - 86400000
                                  : std::numeric_limits<glong>::min();
  const std::int64_t highest = fits_glong(detail::UTC_TIME_LAST)
                                   ? detail::UTC_TIME_LAST + 86400000
                                   : std::numeric_limits<glong>::max();
  std::uniform_int_distribution<std::int64_t> second(lowest, highest);
  std::uniform_int_distribution<std::int64_t> any_second(std::numeric_limits<glong>::min(),
                                                         std::numeric_limits<glong>::max());
  std::uniform_int_distribution<std::int64_t> microsecond(0, 999999);
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t sec = i % 8 == 0 ? any_second(random) : second(random);
    expect_same_as_glib(sec, i % 4 == 0 ? 0 : microsecond(random));
    if (HasFailure())
      return;
  }
}

/* Microseconds GLib refuses are GLib's to refuse. */
TEST(TimeTextTest, DeclinesMicrosecondsOutsideTheSecond)
{
  char buffer[detail::UTC_TIME_TEXT_MAX];
  for (const std::int64_t usec : {std::int64_t{-1}, std::int64_t{1000000}})
    EXPECT_TRUE(detail::utc_time_text(1356998400, usec, buffer).empty()) << usec;
}

class RenderTimeTest : public render_fixture {};

/* A time outside the four-digit years reaches the document as GLib writes
 * it, and one GLib cannot write fails the render without a message of the
 * library's. */
TEST_F(RenderTimeTest, OtherYearsAreGlibsText)
{
  if (!fits_glong(detail::UTC_TIME_LAST + 1))
    GTEST_SKIP() << "a glong of this target holds only four-digit years";
  const wsptzmd_handle *h = device_handle(PT_GENERIC, ZOOM_GENERIC, {FALSE, FALSE});
  ASSERT_NE(nullptr, h);
  const struct {
    std::int64_t sec;
    const char *text;
  } times[] = {
      {detail::UTC_TIME_FIRST - 1, " 999-12-31T23:59:59Z"},
      {detail::UTC_TIME_LAST + 1, "10000-01-01T00:00:00Z"},
  };
  for (const auto &t : times) {
    SCOPED_TRACE(t.text);
    wsptzmd_sample s = example_sample();
    s.time.tv_sec = static_cast<glong>(t.sec);
    s.time.tv_usec = 0;
    EXPECT_EQ(ptz::document("", t.text), render(h, s, false));
  }

  wsptzmd_sample s = example_sample();
  s.time.tv_sec = G_MAXLONG;
  char *xml = nullptr;
  EXPECT_EQ(FALSE, wsptzmd_render_xml(h, &s, &xml));
  EXPECT_EQ(nullptr, xml);
  g_free(xml);
  expect_no_messages();
}

} // namespace
