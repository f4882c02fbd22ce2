/* SPDX-License-Identifier: MIT */
/* Coordinates as text, independent of the process locale. */
#ifndef WSPTZMD_NUMBER_TEXT_H
#define WSPTZMD_NUMBER_TEXT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace detail {

/* Room for the widest float printed with six decimals: 39 integer digits,
 * sign, point and decimals. */
constexpr std::size_t FIXED6_TEXT_MAX = 48;

/*
 * "%f" of a float too large for the integer path below, of NaN or of an
 * infinity, as glibc's printf writes it: "nan", "-nan", "inf", "-inf", or
 * every digit of the value (a float that large is an integer: its
 * significand times a power of two below 2^128) and ".000000". The value
 * is held in eight 16-bit limbs so that dividing it by ten needs only 32-bit
 * arithmetic on every target.
 */
inline std::string_view fixed6_text_rare(float value, char (&buffer)[FIXED6_TEXT_MAX]) noexcept
{
  char *out = buffer;
  if (std::signbit(value))
    *out++ = '-';
  if (std::isnan(value) || std::isinf(value)) {
    const char *word = std::isnan(value) ? "nan" : "inf";
    for (int i = 0; i < 3; ++i)
      *out++ = word[i];
    return {buffer, static_cast<std::size_t>(out - buffer)};
  }

  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t biased = (bits >> 23) & 0xffu;
  std::uint32_t significand = bits & 0x7fffffu;
  int shift = static_cast<int>(biased) - 150;
  if (biased != 0)
    significand |= 0x800000u;
  else
    shift = -149;
  /* Only integers come here; any fraction a smaller value had is dropped. */
  if (shift < 0) {
    significand = shift <= -24 ? 0 : significand >> -shift;
    shift = 0;
  }

  std::uint32_t limbs[8] = {}; /* least significant first */
  const std::uint64_t placed = static_cast<std::uint64_t>(significand) << (shift % 16);
  for (int i = 0; i < 4 && shift / 16 + i < 8; ++i)
    limbs[shift / 16 + i] = static_cast<std::uint32_t>(placed >> (16 * i)) & 0xffffu;

  char digits[40];
  char *end = digits + sizeof digits;
  char *p = end;
  int top = 7;
  do {
    while (top > 0 && limbs[top] == 0)
      --top;
    std::uint32_t rest = 0;
    for (int i = top; i >= 0; --i) {
      const std::uint32_t current = (rest << 16) | limbs[i];
      limbs[i] = current / 10;
      rest = current % 10;
    }
    *--p = static_cast<char>('0' + rest);
  } while (top > 0 || limbs[0] != 0);

  while (p < end)
    *out++ = *p++;
  for (const char c : {'.', '0', '0', '0', '0', '0', '0'})
    *out++ = c;
  return {buffer, static_cast<std::size_t>(out - buffer)};
}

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
   * cheaper than the exact conversion above, which serves NaN, the
   * infinities and values too large for the integer. */
  const double scaled = static_cast<double>(value) * 1e6;
  if (!(std::fabs(scaled) < 9e15)) {
    return fixed6_text_rare(value, buffer);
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
