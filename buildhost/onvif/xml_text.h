// SPDX-License-Identifier: MIT
/* Text for the answers: escaping and numbers written without the locale. */
#ifndef WSPTZMD_ONVIF_XML_TEXT_H
#define WSPTZMD_ONVIF_XML_TEXT_H

#include <string>
#include <string_view>

#include <glib.h>
#include <libxml/tree.h>

namespace onvif {

/* `text` escaped for element content and attribute values. */
std::string xml_escape(std::string_view text);

/* A double as xs:float/xs:double text ("0.5", "-180", "1e-05"). */
std::string number(double value);

/* `us` (microseconds since 1970) as an xs:dateTime in UTC. */
std::string utc_date_time(gint64 us);

/* Children and attributes of the request, by local name and namespace
 * (null: any namespace). */
xmlNode *child(const xmlNode *parent, const char *name, const char *ns = nullptr);
std::string text_of(const xmlNode *node);
bool attribute(const xmlNode *node, const char *name, std::string *value);

/* An xs:float as ONVIF requests carry it, the value rounded to single
 * precision: decimal digits with an optional point, sign and exponent
 * ("0.5", "-1", ".25", "1E-3"), white space around it allowed. False for
 * any other text (hexadecimal among it), for INF, -INF and NaN, and for a
 * number beyond a float's range. */
bool parse_number(const std::string &text, double *value);
/* An xs:dateTime, in UTC where it names no zone, as microseconds since
 * 1970. */
bool parse_utc_date_time(const std::string &text, gint64 *us);
/* An xs:boolean. */
bool parse_boolean(const std::string &text, bool *value);

} // namespace onvif

#endif
