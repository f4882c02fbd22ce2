// SPDX-License-Identifier: MIT
#include "xml_text.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace onvif {

std::string xml_escape(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string number(double value)
{
  if (!std::isfinite(value))
    return std::isnan(value) ? "NaN" : value > 0 ? "INF" : "-INF";
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  /* Seven significant digits: what a client reads back as the float it sent. */
  g_ascii_formatd(buffer, sizeof buffer, "%.7g", value);
  return buffer;
}

std::string utc_date_time(gint64 us)
{
  g_autoptr(GDateTime) time = g_date_time_new_from_unix_utc(us / G_USEC_PER_SEC);
  if (!time)
    return "1970-01-01T00:00:00Z";
  g_autofree char *text = g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ");
  return text ? text : "1970-01-01T00:00:00Z";
}

xmlNode *child(const xmlNode *parent, const char *name, const char *ns)
{
  if (!parent)
    return nullptr;
  for (xmlNode *c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char *>(c->name), name))
      continue;
    if (ns &&
        (!c->ns || !c->ns->href || std::strcmp(reinterpret_cast<const char *>(c->ns->href), ns)))
      continue;
    return c;
  }
  return nullptr;
}

std::string text_of(const xmlNode *node)
{
  std::string out;
  if (!node)
    return out;
  for (const xmlNode *c = node->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char *>(c->content);
  /* xs:token and the numbers: surrounding white space is not part of them. */
  const std::size_t first = out.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return "";
  const std::size_t last = out.find_last_not_of(" \t\r\n");
  return out.substr(first, last - first + 1);
}

bool attribute(const xmlNode *node, const char *name, std::string *value)
{
  if (!node)
    return false;
  for (const xmlAttr *a = node->properties; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char *>(a->name), name))
      continue;
    value->clear();
    for (const xmlNode *c = a->children; c; c = c->next)
      if (c->content)
        *value += reinterpret_cast<const char *>(c->content);
    return true;
  }
  return false;
}

namespace {

bool is_xml_space(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t digits_from(std::string_view text, std::size_t i)
{
  while (i < text.size() && g_ascii_isdigit(text[i]))
    ++i;
  return i;
}

/* xs:float's decimal form: [sign] digits [. digits] [(e|E) [sign] digits],
 * with a digit on at least one side of the point. */
bool is_decimal_float(std::string_view text)
{
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  const std::size_t whole_end = digits_from(text, i);
  std::size_t mantissa_digits = whole_end - i;
  i = whole_end;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_end = digits_from(text, i + 1);
    mantissa_digits += fraction_end - i - 1;
    i = fraction_end;
  }
  if (mantissa_digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    const std::size_t exponent_end = digits_from(text, i);
    if (exponent_end == i)
      return false;
    i = exponent_end;
  }
  return i == text.size();
}

} // namespace

bool parse_number(const std::string &text, double *value)
{
  /* The white space that xs:float collapses away; INF, -INF and NaN are
   * xs:float as well, but no coordinate, speed or time can be one. */
  std::string_view view(text);
  while (!view.empty() && is_xml_space(view.front()))
    view.remove_prefix(1);
  while (!view.empty() && is_xml_space(view.back()))
    view.remove_suffix(1);
  if (view.empty() || view.size() > 64 || !is_decimal_float(view))
    return false;
  /* The checked text is a number g_ascii_strtod reads whole, and never
   * one of the forms C adds (hexadecimal, inf, nan). */
  const std::string checked(view);
  const double v = g_ascii_strtod(checked.c_str(), nullptr);
  if (!(std::fabs(v) <= static_cast<double>(FLT_MAX)))
    return false;
  /* A float's value: what a client that sends one means, so that a
   * number too small for a float is the 0 it stands for. */
  *value = static_cast<double>(static_cast<float>(v));
  return true;
}

bool parse_utc_date_time(const std::string &text, gint64 *us)
{
  g_autoptr(GTimeZone) utc = g_time_zone_new_utc();
  g_autoptr(GDateTime) time = g_date_time_new_from_iso8601(text.c_str(), utc);
  if (!time)
    return false;
  *us = g_date_time_to_unix(time) * G_USEC_PER_SEC + g_date_time_get_microsecond(time);
  return true;
}

bool parse_boolean(const std::string &text, bool *value)
{
  if (text == "true" || text == "1")
    *value = true;
  else if (text == "false" || text == "0")
    *value = false;
  else
    return false;
  return true;
}

} // namespace onvif
