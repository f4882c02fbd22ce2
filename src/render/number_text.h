/* Coordinates as text, independent of the process locale. */
#ifndef WSPTZMD_NUMBER_TEXT_H
#define WSPTZMD_NUMBER_TEXT_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace detail {

/* Room for the widest float printed with six decimals: 39 integer digits,
 * sign, point and decimals. */
constexpr std::size_t FIXED6_TEXT_MAX = 48;

/*
 * What printf's "%f" gives in the C locale ("0.166667", "-0.000000",
 * "nan", "-inf", huge values in full), whatever LC_NUMERIC says: a client
 * reads xs:float with a decimal point only.
 */
inline std::string_view fixed6_text(float value, char (&buffer)[FIXED6_TEXT_MAX]) noexcept
{
  /* A float times 10^6 is exact in a double (24 + 14 significant bits), so
   * rounding that product to an integer, ties to even as printf rounds the
   * exact value, gives the six decimals directly; this is several times
   * cheaper than the general conversion, which serves NaN, the infinities
   * and values too large for the integer. */
  const double scaled = static_cast<double>(value) * 1e6;
  if (!(std::fabs(scaled) < 9e15)) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
  }

  const auto micro = static_cast<int64_t>(std::nearbyint(std::fabs(scaled)));
  char digits[24];
  char *end = digits + sizeof digits;
  char *p = end;
  int64_t rest = micro;
  for (int i = 0; i < 6; ++i, rest /= 10)
    *--p = static_cast<char>('0' + rest % 10);
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  if (std::signbit(value))
    *--p = '-';

  const auto size = static_cast<std::size_t>(end - p);
  for (std::size_t i = 0; i < size; ++i)
    buffer[i] = p[i];
  return {buffer, size};
}

} // namespace detail

#endif
