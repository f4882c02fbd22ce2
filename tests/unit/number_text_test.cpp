// SPDX-License-Identifier: MIT
/* Coordinates are written as printf's "%f" writes them in the C locale:
 * the text of every float, widened as the writer widens it, is compared
 * with snprintf's. */
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "render/number_text.h"

namespace {

std::string printf_text(double value)
{
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", value);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string fixed6(float value)
{
  char buffer[detail::FIXED6_TEXT_MAX];
  return std::string(detail::fixed6_text(value, buffer));
}

float from_bits(std::uint32_t bits)
{
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

TEST(NumberTextTest, MatchesPrintfInTheCLocale)
{
  ASSERT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float table[] = {
      0.0f,
      -0.0f,
      1.0f,
      -1.0f,
      0.5f,
      -0.5f,
      1.5f,
      2.5f,
      -2.5f,
      0.166667f,
      1.0f / 6.0f,
      -0.25f,
      30.0f / 180.0f,
      5000.0f / 9999.0f,
      1.0f / 9999.0f,
      0.0000005f, /* around the rounding of the sixth decimal */
      0.00000049f,
      0.00000051f,
      -0.0000004f, /* rounds to -0.000000 */
      0.0078125f,  /* exact ties at the sixth decimal: to even */
      0.0234375f,
      -0.0078125f,
      0.9999995f,
      0.99999949f,
      179.99998f,
      -179.99998f,
      1e-7f,
      1e-30f,
      FLT_MIN,
      -FLT_MIN,
      FLT_TRUE_MIN, /* denormals */
      -FLT_TRUE_MIN,
      from_bits(0x007fffffu),
      16777216.0f,
      16777217.0f,
      2147483520.0f,
      7852515840.0f,
      8999999488.0f, /* either side of the integer path's bound, 9e9 */
      9e9f,
      -9e9f,
      9000000512.0f,
      1e10f,
      -1e10f,
      1e30f,
      FLT_MAX,
      -FLT_MAX,
      nan,
      -nan,
      from_bits(0x7fc12345u), /* NaNs with a payload */
      from_bits(0xffa00001u),
      inf,
      -inf,
  };
  for (float v : table) {
    SCOPED_TRACE(printf_text(static_cast<double>(v)));
    EXPECT_EQ(printf_text(static_cast<double>(v)), fixed6(v));
  }
}

TEST(NumberTextTest, MatchesPrintfForRandomFloatBitPatterns)
{
  ASSERT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
  std::mt19937 random(20130101u);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::uint32_t bits = static_cast<std::uint32_t>(random());
    const float v = from_bits(bits);
    const std::string expected = printf_text(static_cast<double>(v));
    const std::string got = fixed6(v);
    if (got != expected && ++mismatches <= 10)
      ADD_FAILURE() << "bits " << std::hex << bits << ": \"" << got << "\" against \"" << expected
                    << "\"";
  }
  EXPECT_EQ(0, mismatches);
}

/* Random bits rarely land where coordinates live; sweep those ranges
 * densely as well. */
TEST(NumberTextTest, MatchesPrintfOverCoordinateRanges)
{
  ASSERT_STREQ("C", std::setlocale(LC_NUMERIC, nullptr));
  std::mt19937 random(1356998400u);
  int mismatches = 0;
  for (float range : {1.0f, 2.0f, 400.0f, 1e4f, 1e8f}) {
    std::uniform_real_distribution<float> uniform(-range, range);
    for (int i = 0; i < 100000; ++i) {
      const float v = uniform(random);
      const std::string expected = printf_text(static_cast<double>(v));
      const std::string got = fixed6(v);
      if (got != expected && ++mismatches <= 10)
        ADD_FAILURE() << "\"" << got << "\" against \"" << expected << "\"";
    }
  }
  EXPECT_EQ(0, mismatches);
}

} // namespace
