// SPDX-License-Identifier: MIT
/* How much markup a request may hold before the XML parser reads it. */
#ifndef WSPTZMD_ONVIF_XML_LIMITS_H
#define WSPTZMD_ONVIF_XML_LIMITS_H

#include <cstddef>

#include <glib.h>

namespace onvif {

/* Far above what an ONVIF request needs: what lies beyond is refused
 * before the parser spends time on it (libxml2 compares each attribute of
 * an element with those before it, so one element of thousands costs it
 * tens of milliseconds). */
struct parse_limits {
  std::size_t elements = 4096;
  std::size_t attributes_per_element = 128; /* namespace declarations among them */
  std::size_t attributes = 2048;            /* in the document */
};
constexpr parse_limits PARSE_LIMITS;

/* Whether the markup of `text` stays within `limits`: one pass over the
 * bytes, counting start tags and the attributes in them, with comments,
 * CDATA sections, processing instructions and quoted values passed over. */
bool within_parse_limits(const char *text, gsize length, const parse_limits &limits);

} // namespace onvif

#endif
