// SPDX-License-Identifier: MIT
/* Comparing secrets (passwords, digests, signed nonces) so that the time a
 * refusal takes tells nothing of how much of a guess was right. */
#ifndef WSPTZMD_ONVIF_CONSTANT_TIME_H
#define WSPTZMD_ONVIF_CONSTANT_TIME_H

#include <string>

namespace onvif {

/* Whether `a` and `b` are equal, looking at every byte of them when their
 * lengths agree (a length is no secret here: digests have a fixed one). */
inline bool equal_in_constant_time(const std::string &a, const std::string &b)
{
  if (a.size() != b.size())
    return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

} // namespace onvif

#endif
