/* Coordinates as text, independent of the process locale. */
#ifndef WSPTZMD_NUMBER_TEXT_H
#define WSPTZMD_NUMBER_TEXT_H

#include <charconv>
#include <cstddef>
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
inline std::string_view fixed6_text(double value, char (&buffer)[FIXED6_TEXT_MAX]) noexcept
{
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

} // namespace detail

#endif
