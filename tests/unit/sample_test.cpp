// SPDX-License-Identifier: MIT
/* Sampling: argument checks, the pan/tilt status fold, blanking of the
 * positions of unusable axes, raw copies of the values and the time stamp. */
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "test_support.h"

namespace {

using test::fake_status_cache;

// Drives wsptzmd_sample_state with chosen cache contents and compares the filled struct field by
// field. The fixture creates its handle while the fake cache holds default values and only then
// loads the ones declared here, so sampling sees different data from set-up. Output structs are
// prefilled with a byte pattern, which makes a field that sampling leaves unwritten show up as a
// mismatch. Messages the library logs must be claimed inside the test, because the base fixture's
// TearDown fails on leftovers.
constexpr float PAN = 123.5f;
constexpr float TILT = -12.25f;
constexpr float ZOOM_MAG = 3.75f;
// Differs from set_device's default of 5000, just as the three floats differ from 30, -45 and 2.5,
// so a value kept from set-up cannot pass for a fresh read.
constexpr gint32 ZOOM_DURMO = 4321;

class SampleTest : public test::library_test {
protected:
  void SetUp() override
  {
    library_test::SetUp();
    // Has to come before make_handle: the base SetUp has emptied the cache, and creating a handle
    // reads five values from it.
    fake_status_cache::set_device();
    h_ = make_handle();
    ASSERT_NE(nullptr, h_);
    // Overwrites values only. The list of recorded calls keeps the set-up read, which
    // Preconditions counts on.
    fake_status_cache::set_device(10, 0, 0, 0, ZOOM_DURMO, PAN, TILT, ZOOM_MAG);
  }

  // Each gint32 filled this way reads 0x5A5A5A5A, or 1515870810, which no test here expects.
  static wsptzmd_sample pattern_sample()
  {
    wsptzmd_sample s;
    std::memset(&s, 0x5A, sizeof s);
    return s;
  }

  /* Samples with the cache's statuses set to these; fails the test if
   * sampling fails. */
  wsptzmd_sample sample_with(gint32 pan_status, gint32 tilt_status, gint32 zoom_status)
  {
    // Touches the three statuses only, so positions a test stored beforehand are still in the
    // cache when the sample is taken.
    fake_status_cache::set_int("PAN_STATUS", pan_status);
    fake_status_cache::set_int("TILT_STATUS", tilt_status);
    fake_status_cache::set_int("ZOOM_STATUS", zoom_status);
    wsptzmd_sample s = pattern_sample();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(TRUE, wsptzmd_sample_state(h_, &s));
    return s;
  }

  // Owned by the base fixture, which frees it in TearDown; a test must not free it too.
  wsptzmd_handle *h_ = nullptr;
};

TEST_F(SampleTest, Preconditions)
{
  const wsptzmd_sample before = pattern_sample();
  wsptzmd_sample sample = before;
  EXPECT_EQ(FALSE, wsptzmd_sample_state(nullptr, &sample));
  EXPECT_EQ(FALSE, wsptzmd_sample_state(h_, nullptr));
  EXPECT_EQ(FALSE, wsptzmd_sample_state(nullptr, nullptr));
  // Three rejected calls give three messages. The call with both arguments null reports only h,
  // which pins h as the first argument checked.
  expect_messages({test::critical("wsptzmd_sample_state", "h"),
                   test::critical("wsptzmd_sample_state", "sample"),
                   test::critical("wsptzmd_sample_state", "h")});
  EXPECT_EQ(0, std::memcmp(&before, &sample, sizeof sample));
  /* Only the set-up read reached the cache. */
  EXPECT_EQ(1u, fake_status_cache::calls().size());
}

// The rows follow an order of precedence: a code outside 0 to 2 on either axis gives INVALID,
// otherwise a 2 gives UNKNOWN, otherwise a 1 gives MOVING, and IDLE needs 0 on both. So {1, 2}
// folds to UNKNOWN, while {3, 0} folds to INVALID although tilt is idle.
TEST_F(SampleTest, PanTiltStatusFold)
{
  constexpr wsptzmd_move_status INVALID = PTZ_MOVE_STATUS_INVALID;
  constexpr wsptzmd_move_status IDLE = PTZ_MOVE_STATUS_IDLE;
  constexpr wsptzmd_move_status MOVING = PTZ_MOVE_STATUS_MOVING;
  constexpr wsptzmd_move_status UNKNOWN = PTZ_MOVE_STATUS_UNKNOWN;
  const struct {
    gint32 pan, tilt;
    wsptzmd_move_status folded;
  } cases[] = {
      {0, 0, IDLE},
      {0, 1, MOVING},
      {1, 0, MOVING},
      {1, 1, MOVING},
      {0, 2, UNKNOWN},
      {2, 0, UNKNOWN},
      {1, 2, UNKNOWN},
      {2, 1, UNKNOWN},
      {2, 2, UNKNOWN},
      /* An unusable axis makes the pair unusable, whatever the other says. */
      {2, -1, INVALID},
      {-1, 2, INVALID},
      {3, 0, INVALID},
      {0, 3, INVALID},
      {1, -1, INVALID},
      {-1, -1, INVALID},
      {INT_MIN, 0, INVALID},
      {0, INT_MAX, INVALID},
      {100, 1, INVALID},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("P " + std::to_string(c.pan) + ", T " + std::to_string(c.tilt));
    // The enumerator goes in as a raw cache code, which works because its number is the code the
    // library reads as moving.
    const wsptzmd_sample s = sample_with(c.pan, c.tilt, PTZ_MOVE_STATUS_MOVING);
    EXPECT_EQ(c.folded, s.pantilt_status);
    if (c.folded == INVALID) {
      /* Blanked whatever the cache held, and positive zero. */
      EXPECT_EQ(0.0f, s.pan);
      EXPECT_EQ(0.0f, s.tilt);
      // -0.0f compares equal to 0.0f, so the sign needs a check of its own. Blanking by
      // multiplication would turn the tilt of -12.25 into -0.0 and be caught here.
      EXPECT_FALSE(std::signbit(s.pan));
      EXPECT_FALSE(std::signbit(s.tilt));
    } else {
      EXPECT_EQ(PAN, s.pan);
      EXPECT_EQ(TILT, s.tilt);
    }
    /* Zoom is its own matter. */
    EXPECT_EQ(PTZ_MOVE_STATUS_MOVING, s.zoom_status);
    EXPECT_EQ(ZOOM_DURMO, s.zoom_durmo);
    EXPECT_EQ(ZOOM_MAG, s.zoom_mag);
  }
}

TEST_F(SampleTest, ZoomStatusAndBlanking)
{
  // Codes 0, 1 and 2 map one to one. Their outer neighbours, -1 and 3, are both listed so that a
  // bound that is off by one fails.
  const struct {
    gint32 code;
    wsptzmd_move_status status;
  } cases[] = {
      {0, PTZ_MOVE_STATUS_IDLE},          {1, PTZ_MOVE_STATUS_MOVING},
      {2, PTZ_MOVE_STATUS_UNKNOWN},       {3, PTZ_MOVE_STATUS_INVALID},
      {5, PTZ_MOVE_STATUS_INVALID},       {-1, PTZ_MOVE_STATUS_INVALID},
      {INT_MIN, PTZ_MOVE_STATUS_INVALID},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("ZOOM_STATUS " + std::to_string(c.code));
    // Pan idle with tilt moving folds to MOVING, a usable pair, so the checks at the end of the
    // loop show that an unusable zoom blanks nothing but zoom.
    const wsptzmd_sample s = sample_with(PTZ_MOVE_STATUS_IDLE, PTZ_MOVE_STATUS_MOVING, c.code);
    EXPECT_EQ(c.status, s.zoom_status);
    if (c.status == PTZ_MOVE_STATUS_INVALID) {
      EXPECT_EQ(0, s.zoom_durmo);
      EXPECT_EQ(0.0f, s.zoom_mag);
      EXPECT_FALSE(std::signbit(s.zoom_mag));
    } else {
      EXPECT_EQ(ZOOM_DURMO, s.zoom_durmo);
      EXPECT_EQ(ZOOM_MAG, s.zoom_mag);
    }
    /* Pan-tilt is filled normally. */
    EXPECT_EQ(PTZ_MOVE_STATUS_MOVING, s.pantilt_status);
    EXPECT_EQ(PAN, s.pan);
    EXPECT_EQ(TILT, s.tilt);
  }
}

TEST_F(SampleTest, BothAxesUnusable)
{
  // Pan lies above the valid codes and zoom below them. Tilt is usable at 0, yet its position is
  // blanked along with pan's.
  const wsptzmd_sample s = sample_with(7, 0, -3);
  EXPECT_EQ(PTZ_MOVE_STATUS_INVALID, s.pantilt_status);
  EXPECT_EQ(PTZ_MOVE_STATUS_INVALID, s.zoom_status);
  EXPECT_EQ(0.0f, s.pan);
  EXPECT_EQ(0.0f, s.tilt);
  EXPECT_EQ(0, s.zoom_durmo);
  EXPECT_EQ(0.0f, s.zoom_mag);
}

/* Sampling neither checks, clamps nor normalises what the cache reports. */
TEST_F(SampleTest, ValuesAreCopiedAsReported)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Holds values that a clamp or a wrap-around would alter, such as a pan of 370 degrees, next to
  // infinities, NaN and the extremes of gint32. 1e-45f rounds to the smallest subnormal float,
  // which would be lost if such values were flushed to zero.
  const struct {
    float pan, tilt, zoom_mag;
    gint32 zoom_durmo;
  } cases[] = {
      {370.0f, -200.0f, 0.5f, 12000}, {-720.25f, 95.0f, 1e30f, -7},
      {-0.0f, -0.0f, -1.0f, INT_MAX}, {inf, -inf, inf, INT_MIN},
      {nan, nan, nan, 32767},         {1e-45f, -3.4028235e38f, 0.0f, 9999},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("pan " + std::to_string(c.pan) + ", tilt " + std::to_string(c.tilt) +
                 ", zoom_mag " + std::to_string(c.zoom_mag) + ", zoom_durmo " +
                 std::to_string(c.zoom_durmo));
    fake_status_cache::set_float("PAN_DEG", c.pan);
    fake_status_cache::set_float("TILT_DEG", c.tilt);
    fake_status_cache::set_float("ZOOM_MAG", c.zoom_mag);
    fake_status_cache::set_int("ZOOM_DURMO", c.zoom_durmo);
    // Code 1 keeps each axis usable; an invalid status would blank the very values under test.
    const wsptzmd_sample s = sample_with(1, 1, 1);
    /* Bit for bit: NaN and the sign of zero survive. */
    EXPECT_EQ(0, std::memcmp(&c.pan, &s.pan, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&c.tilt, &s.tilt, sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&c.zoom_mag, &s.zoom_mag, sizeof(float)));
    EXPECT_EQ(c.zoom_durmo, s.zoom_durmo);
  }
}

/* The support flags found at set-up play no part in sampling. */
TEST_F(SampleTest, SamplingIgnoresTheSetUpFlags)
{
  // Pan, tilt and zoom statuses of -1, 9 and 4 are all unusable, and the filter below is FALSE for
  // both, so the handle ends up supporting neither.
  fake_status_cache::set_device(0, -1, 9, 4, 40000, PAN, TILT, ZOOM_MAG);
  wsptzmd_handle *h = make_handle(PT_DIGITAL, ZOOM_MM, {FALSE, FALSE}, 3);
  ASSERT_NE(nullptr, h);
  // Both start as TRUE so that the FALSE checked below must have been written by the call.
  gboolean pantilt = TRUE, zoom = TRUE;
  ASSERT_EQ(TRUE, wsptzmd_get_support(h, &pantilt, &zoom));
  ASSERT_EQ(FALSE, pantilt);
  ASSERT_EQ(FALSE, zoom);

  // The same handle now meets usable codes: pan 1 with tilt 0 folds to MOVING, and zoom 2 gives
  // UNKNOWN.
  fake_status_cache::set_device(0, 1, 0, 2, 40000, PAN, TILT, ZOOM_MAG);
  wsptzmd_sample s = pattern_sample();
  ASSERT_EQ(TRUE, wsptzmd_sample_state(h, &s));
  EXPECT_EQ(PTZ_MOVE_STATUS_MOVING, s.pantilt_status);
  EXPECT_EQ(PTZ_MOVE_STATUS_UNKNOWN, s.zoom_status);
  EXPECT_EQ(PAN, s.pan);
  EXPECT_EQ(TILT, s.tilt);
  EXPECT_EQ(40000, s.zoom_durmo);
  EXPECT_EQ(ZOOM_MAG, s.zoom_mag);
}

TEST_F(SampleTest, TimeIsTheMomentOfTheCall)
{
  gint64 previous = 0;
  for (int i = 0; i < 3; ++i) {
    wsptzmd_sample s = pattern_sample();
    const gint64 before = g_get_real_time();
    ASSERT_EQ(TRUE, wsptzmd_sample_state(h_, &s));
    const gint64 after = g_get_real_time();
    // Widening the seconds first keeps the product in 64 bits. One second and 250000 microseconds
    // give 1250000.
    const gint64 stamp = static_cast<gint64>(s.time.tv_sec) * G_USEC_PER_SEC + s.time.tv_usec;
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
    // The sum alone would also accept 0 seconds with 1250000 microseconds, so the range of the
    // microsecond part is checked separately.
    EXPECT_GE(s.time.tv_usec, 0);
    EXPECT_LT(s.time.tv_usec, G_USEC_PER_SEC);
    /* Each call takes a moment of its own, never one it kept. */
    EXPECT_LT(previous, stamp);
    previous = stamp;
    /* The clock moves on before the next call, so that its moment is a
     * later one. */
    while (g_get_real_time() <= stamp) {
    }
  }
}

} // namespace
