// SPDX-License-Identifier: MIT
#include "xml_check.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace fuzz {

namespace {

constexpr const char *ONVIF_SCHEMA = "http://www.onvif.org/ver10/schema";
// Left without its ">", so that its length is also the place where the namespace declaration goes
// in.
constexpr const char *ROOT_TAG = "<tt:PTZStatus";

// Swallows libxml2's error reports; ptz_status_problem reads the outcome from the parser context
// instead.
void quiet(void *, xmlErrorPtr) {}

struct doc_deleter {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct ctxt_deleter {
  void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};
struct text_deleter {
  void operator()(xmlChar *t) const { xmlFree(t); }
};

std::string name_of(const xmlNode *n)
{
  return reinterpret_cast<const char *>(n->name);
}

// Compares the namespace URI, not the prefix. An element without a namespace has a null `ns`,
// which is tested before it is followed.
bool is_tt_element(const xmlNode *n, const char *name)
{
  return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         std::strcmp(reinterpret_cast<const char *>(n->ns->href), ONVIF_SCHEMA) == 0 &&
         name_of(n) == name;
}

/* The element children of `parent`; anything else but white space between
 * them is a problem. */
std::string element_children(const xmlNode *parent, std::vector<const xmlNode *> *out)
{
  // Comments, CDATA sections and processing instructions count as unexpected too. An empty result
  // means no problem, as in the other checks that return a string; after a problem, `out` holds
  // only the children seen so far.
  for (const xmlNode *c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE)
      out->push_back(c);
    else if (c->type != XML_TEXT_NODE || !xmlIsBlankNode(const_cast<xmlNode *>(c)))
      return "unexpected content in " + name_of(parent);
  }
  return "";
}

/* The text of a leaf element; false if it has element children. */
bool leaf_text(const xmlNode *n, std::string *text)
{
  text->clear();
  // An element without children gives an empty text and true. A comment or a CDATA section gives
  // false, just as an element does.
  for (const xmlNode *c = n->children; c; c = c->next) {
    if (c->type != XML_TEXT_NODE)
      return false;
    *text += reinterpret_cast<const char *>(c->content);
  }
  return true;
}

/* What "%f" writes: [-]digits.dddddd, or nan/inf with an optional sign. */
bool fixed6_number(const std::string &s)
{
  const std::size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
  const std::string body = s.substr(start);
  if (body == "nan" || body == "inf")
    return true;
  const std::size_t point = body.find('.');
  // Seven is the point and six decimals: in "1.500000" the point is at 1 and the size is 8. A
  // point at 0 means there is no digit before it.
  if (point == std::string::npos || point == 0 || body.size() - point != 7)
    return false;
  // Also refuses a second sign or a second point, as only the first point is skipped.
  for (std::size_t i = 0; i < body.size(); ++i)
    if (i != point && !std::isdigit(static_cast<unsigned char>(body[i])))
      return false;
  return true;
}

/*
 * YYYY-MM-DDTHH:MM:SS[.ffffff]Z, as GLib's formatter writes it: the year
 * printed with "%4d", so a caller-made time far from now gives a year of
 * more digits, a negative one, or one padded with spaces.
 */
bool utc_time(const std::string &s)
{
  std::size_t i = s.find_first_not_of(' ');
  if (i != std::string::npos && s[i] == '-')
    ++i;
  // The index of the first character after the year's digits, so `digits < 4` measures the whole
  // field with its padding and sign: "  99-" and "-001-" pass with 4, "999-" fails with 3. `digits
  // == i` means that no digit was there at all.
  const std::size_t digits = i == std::string::npos ? 0 : s.find_first_not_of("0123456789", i);
  if (i == std::string::npos || digits == std::string::npos || digits == i || digits < 4)
    return false;
  const std::string rest = s.substr(digits);
  const std::string short_form = "-dd-ddTdd:dd:ddZ";
  const std::string long_form = "-dd-ddTdd:dd:dd.ddddddZ";
  // The length picks the form: 16 characters without a fraction, 23 with one. Any other length is
  // compared with the short form's and refused, so the loop below never indexes past either
  // string.
  const std::string &form = rest.size() == long_form.size() ? long_form : short_form;
  if (rest.size() != form.size())
    return false;
  for (std::size_t k = 0; k < rest.size(); ++k)
    if (form[k] == 'd' ? !std::isdigit(static_cast<unsigned char>(rest[k])) : rest[k] != form[k])
      return false;
  return true;
}

/* The attributes of `n`, which must be exactly `names`, each once. */
std::string attributes(const xmlNode *n, const std::vector<std::string> &names,
                       std::vector<std::string> *values)
{
  // One slot for each name, in the order of `names`, so a caller can index the values whatever
  // order the attributes have in the text.
  values->assign(names.size(), std::string());
  std::vector<bool> seen(names.size(), false);
  for (const xmlAttr *a = n->properties; a; a = a->next) {
    if (a->ns)
      return "namespaced attribute on " + name_of(n);
    const std::string attr = reinterpret_cast<const char *>(a->name);
    std::size_t i = 0;
    while (i < names.size() && names[i] != attr)
      ++i;
    // The search stopped at the end for an unknown name, so that test must come before seen[i] is
    // read.
    if (i == names.size() || seen[i])
      return "unexpected attribute " + attr + " on " + name_of(n);
    seen[i] = true;
    // The returned string is newly allocated and belongs to the caller, hence the deleter. A null
    // result is stored as an empty value.
    const std::unique_ptr<xmlChar, text_deleter> v(xmlNodeListGetString(a->doc, a->children, 1));
    (*values)[i] = v ? reinterpret_cast<const char *>(v.get()) : "";
  }
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!seen[i])
      return "missing attribute " + names[i] + " on " + name_of(n);
  return "";
}

std::string position_problem(const xmlNode *position, const std::string &pantilt_uri,
                             const std::string &zoom_uri)
{
  std::vector<const xmlNode *> kids;
  std::string why = element_children(position, &kids);
  if (!why.empty())
    return why;
  if (kids.empty())
    return "empty Position";
  // `i` steps over the children in the order they must have. PanTilt and Zoom may each be left
  // out, but a Zoom before a PanTilt leaves the PanTilt over, which the last line reports; so does
  // a repeated element.
  std::size_t i = 0;
  std::vector<std::string> v;
  if (i < kids.size() && is_tt_element(kids[i], "PanTilt")) {
    // Even white space inside the element is refused, as it would be a child node.
    if (kids[i]->children)
      return "Position/PanTilt has content";
    why = attributes(kids[i], {"x", "y", "space"}, &v);
    if (!why.empty())
      return why;
    if (!fixed6_number(v[0]) || !fixed6_number(v[1]))
      return "Position/PanTilt coordinates " + v[0] + ", " + v[1];
    // Only an element that is present is compared with its URI, so the URI of a half that was not
    // written has no effect.
    if (v[2] != pantilt_uri)
      return "Position/PanTilt space " + v[2];
    ++i;
  }
  if (i < kids.size() && is_tt_element(kids[i], "Zoom")) {
    if (kids[i]->children)
      return "Position/Zoom has content";
    why = attributes(kids[i], {"x", "space"}, &v);
    if (!why.empty())
      return why;
    if (!fixed6_number(v[0]))
      return "Position/Zoom coordinate " + v[0];
    if (v[1] != zoom_uri)
      return "Position/Zoom space " + v[1];
    ++i;
  }
  return i == kids.size() ? "" : "unexpected " + name_of(kids[i]) + " in Position";
}

std::string move_status_problem(const xmlNode *status)
{
  std::vector<const xmlNode *> kids;
  std::string why = element_children(status, &kids);
  if (!why.empty())
    return why;
  if (kids.empty())
    return "empty MoveStatus";
  std::size_t i = 0;
  // The list gives the required order: PanTilt is tried first, then Zoom, each at most once.
  for (const char *name : {"PanTilt", "Zoom"}) {
    if (i < kids.size() && is_tt_element(kids[i], name)) {
      std::string text;
      if (kids[i]->properties || !leaf_text(kids[i], &text))
        return std::string("MoveStatus/") + name + " is not a plain text element";
      // An empty text is allowed because a status code outside the named ones is written as no
      // text at all.
      if (text != "IDLE" && text != "MOVING" && text != "UNKNOWN" && !text.empty())
        return std::string("MoveStatus/") + name + " says " + text;
      ++i;
    }
  }
  return i == kids.size() ? "" : "unexpected " + name_of(kids[i]) + " in MoveStatus";
}

} // namespace

void init_xml_check()
{
  xmlInitParser();
  // Has to be set before the first parse, or libxml2 would print its errors for malformed input.
  xmlSetStructuredErrorFunc(nullptr, quiet);
}

std::string ptz_status_problem(const std::string &text, const std::string &pantilt_space_uri,
                               const std::string &zoom_space_uri)
{
  // What some C libraries print for a null string under %s. It would be well-formed as element
  // text, so the parser could not catch it.
  if (text.find("(null)") != std::string::npos)
    return "\"(null)\" in the text";
  // A text shorter than the tag also compares unequal, so the insertion below is always within the
  // string.
  if (text.compare(0, std::strlen(ROOT_TAG), ROOT_TAG) != 0)
    return "does not start with " + std::string(ROOT_TAG);
  std::string declared = text;
  // The document uses the tt prefix without declaring it, so a copy gets the declaration right
  // after the root's name. A longer name such as tt:PTZStatusX does not slip through: its X would
  // follow the closing quote, which is not well-formed.
  declared.insert(std::strlen(ROOT_TAG), std::string(" xmlns:tt=\"") + ONVIF_SCHEMA + "\"");

  // An explicit context, because its wellFormed and nsWellFormed flags are read after the parse.
  // It is declared before the document and so is freed after it.
  std::unique_ptr<xmlParserCtxt, ctxt_deleter> ctxt(xmlNewParserCtxt());
  if (!ctxt)
    return "no parser context";
  std::unique_ptr<xmlDoc, doc_deleter> doc(xmlCtxtReadMemory(
      ctxt.get(), declared.data(), static_cast<int>(declared.size()), "ptz-status.xml", "UTF-8",
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // Namespace errors, such as an undeclared prefix, are kept in a flag of their own and can leave
  // a document behind, so a non-null `doc` is not enough.
  if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed)
    return "not well-formed XML";

  const xmlNode *root = xmlDocGetRootElement(doc.get());
  // libxml2 keeps namespace declarations apart from `properties`, so the xmlns inserted above does
  // not count as an attribute.
  if (!root || !is_tt_element(root, "PTZStatus") || root->properties)
    return "root is not a plain tt:PTZStatus";
  // Catches comments, processing instructions and a DOCTYPE before or after the root.
  for (const xmlNode *n = doc->children; n; n = n->next)
    if (n != root)
      return "content beside the root";

  std::vector<const xmlNode *> kids;
  std::string why = element_children(root, &kids);
  if (!why.empty())
    return why;
  // The same stepping as in position_problem: Position and MoveStatus may be absent but not
  // swapped.
  std::size_t i = 0;
  if (i < kids.size() && is_tt_element(kids[i], "Position")) {
    if (kids[i]->properties)
      return "attributes on Position";
    why = position_problem(kids[i], pantilt_space_uri, zoom_space_uri);
    if (!why.empty())
      return why;
    ++i;
  }
  if (i < kids.size() && is_tt_element(kids[i], "MoveStatus")) {
    if (kids[i]->properties)
      return "attributes on MoveStatus";
    why = move_status_problem(kids[i]);
    if (!why.empty())
      return why;
    ++i;
  }
  // Unlike the two before it, UtcTime is required; the bounds test comes first because the list
  // may be used up.
  if (i == kids.size() || !is_tt_element(kids[i], "UtcTime"))
    return "no UtcTime where it belongs";
  std::string time;
  if (kids[i]->properties || !leaf_text(kids[i], &time) || !utc_time(time))
    return "UtcTime is not a UTC time: " + time;
  ++i;
  return i == kids.size() ? "" : "unexpected " + name_of(kids[i]) + " after UtcTime";
}

} // namespace fuzz
