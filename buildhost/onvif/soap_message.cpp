// SPDX-License-Identifier: MIT
#include "soap_message.h"

#include <cstring>

#include <libxml/parser.h>

#include "xml_text.h"

namespace onvif {

namespace {

// answer_envelope() puts these on the root of every answer, so response bodies can use the
// prefixes without declaring them. Removing one makes any answer that relies on it invalid. Each
// entry begins with a space because the text is appended directly to the preceding attribute.
constexpr const char *DECLARATIONS = " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
                                     " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
                                     " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
                                     " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
                                     " xmlns:ter=\"http://www.onvif.org/ver10/error\""
                                     " xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\""
                                     " xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\""
                                     " xmlns:wsa=\"http://www.w3.org/2005/08/addressing\""
                                     " xmlns:wstop=\"http://docs.oasis-open.org/wsn/t-1\""
                                     " xmlns:wsrf-bf=\"http://docs.oasis-open.org/wsrf/bf-2\""
                                     " xmlns:wsrf-r=\"http://docs.oasis-open.org/wsrf/r-2\""
                                     " xmlns:tns1=\"http://www.onvif.org/ver10/topics\""
                                     " xmlns:wsptzmd=\"urn:wsptzmd:topics\"";

void quiet(void *, xmlErrorPtr) {}

struct ctxt_deleter {
  void operator()(xmlParserCtxt *c) const { xmlFreeParserCtxt(c); }
};

// The name is compared without its prefix and the namespace by its URI, so clients may choose any
// prefix. A null node is simply no match, which parse_request() relies on for empty block slots.
bool is_element(const xmlNode *n, const char *name, const char *ns)
{
  return n && n->type == XML_ELEMENT_NODE &&
         !std::strcmp(reinterpret_cast<const char *>(n->name), name) && n->ns && n->ns->href &&
         !std::strcmp(reinterpret_cast<const char *>(n->ns->href), ns);
}

/* Element children only; text other than white space is not allowed
 * between the blocks of an envelope. */
bool only_elements(const xmlNode *parent)
{
  // Comments and blank text may stand between elements. Everything else, such as processing
  // instructions or CDATA sections, makes the result false.
  for (const xmlNode *c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE || c->type == XML_COMMENT_NODE)
      continue;
    if (c->type == XML_TEXT_NODE && xmlIsBlankNode(const_cast<xmlNode *>(c)))
      continue;
    return false;
  }
  return true;
}

} // namespace

// A null subcode becomes an empty string, which fault_envelope() takes as "none". `reason` must
// not be null.
soap_fault sender_fault(const char *subcode, const char *subcode2, const char *reason)
{
  return {soap_fault::code::sender, subcode ? subcode : "", subcode2 ? subcode2 : "", reason, ""};
}

soap_fault receiver_fault(const char *subcode, const char *subcode2, const char *reason)
{
  return {soap_fault::code::receiver, subcode ? subcode : "", subcode2 ? subcode2 : "", reason, ""};
}

// Raw bytes are checked first, then parsed, then the envelope's structure is verified. False
// always comes with `*fault` filled in. The version is stored as soon as the root is known, so a
// structural fault can be answered in the client's own SOAP version; a failure before that leaves
// `request->version` as the caller set it.
bool parse_request(const char *body, gsize length, soap_request *request, soap_fault *fault)
{
  /* A DTD could declare entities; SOAP forbids it. The text is read as
   * UTF-8 whatever it declares, so the declaration cannot hide behind
   * another encoding. */
  static constexpr char DOCTYPE[] = "<!DOCTYPE";
  // The parser takes its length as an int, hence the upper bound. g_strstr_len() stops at a NUL
  // byte, so the search alone would miss a DOCTYPE behind one; refusing any NUL closes that gap.
  // The search ignores context, so the same text inside a comment or CDATA section is refused too.
  if (length > G_MAXINT || g_strstr_len(body, static_cast<gssize>(length), DOCTYPE) ||
      std::memchr(body, '\0', length)) {
    *fault = sender_fault("WellFormed", nullptr, "Well-formed Error");
    return false;
  }
  // This works on the raw text and must come before the parser builds a tree from it.
  if (!within_parse_limits(body, length, PARSE_LIMITS)) {
    *fault = sender_fault("InvalidArgs", nullptr, "Request too complex");
    return false;
  }
  std::unique_ptr<xmlParserCtxt, ctxt_deleter> ctxt(xmlNewParserCtxt());
  if (!ctxt) {
    *fault = receiver_fault(nullptr, nullptr, "Out of memory");
    return false;
  }
  // Handlers are set on this context alone, not globally, so other users of libxml2 in the process
  // keep theirs. Errors are not printed; they show in the result and in `wellFormed`.
  ctxt->sax->serror = quiet;
  ctxt->sax->warning = nullptr;
  ctxt->sax->error = nullptr;
  // XML_PARSE_NONET forbids network access during parsing, and no option that substitutes entities
  // or loads a DTD is given.
  doc_ptr doc(xmlCtxtReadMemory(ctxt.get(), body, static_cast<int>(length), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // The subset tests repeat the DTD ban on the parsed result, independently of the byte search
  // above.
  if (!doc || !ctxt->wellFormed || doc->intSubset || doc->extSubset) {
    *fault = sender_fault("WellFormed", nullptr, "Well-formed Error");
    return false;
  }
  xmlNode *root = xmlDocGetRootElement(doc.get());
  if (is_element(root, "Envelope", SOAP11_NS))
    request->version = soap_version::v11;
  else if (is_element(root, "Envelope", SOAP12_NS))
    request->version = soap_version::v12;
  else {
    *fault = {soap_fault::code::version_mismatch, "", "", "SOAP version mismatch", ""};
    return false;
  }
  const char *ns = request->version == soap_version::v11 ? SOAP11_NS : SOAP12_NS;
  /* An optional Header, then the Body, and nothing after it. */
  xmlNode *blocks[3] = {nullptr, nullptr, nullptr};
  std::size_t count = 0;
  // Three slots are enough: at most two elements are allowed, so a third already proves the
  // envelope wrong and the loop can stop.
  for (xmlNode *c = root->children; c && count < 3; c = c->next)
    if (c->type == XML_ELEMENT_NODE)
      blocks[count++] = c;
  // With Header and Body, the count and `expected` are both 2. With the Body first and a Header
  // after it, `header` is null and `expected` is 1, but the count is 2, so the request is refused.
  // An empty envelope leaves a null slot, which is not a Body.
  xmlNode *header = is_element(blocks[0], "Header", ns) ? blocks[0] : nullptr;
  xmlNode *body_element = header ? blocks[1] : blocks[0];
  const std::size_t expected = header ? 2 : 1;
  if (!is_element(body_element, "Body", ns) || count != expected || !only_elements(root)) {
    *fault = sender_fault("TagMismatch", nullptr, "Tag Mismatch");
    return false;
  }
  xmlNode *operation = nullptr;
  // The loop goes on after the first element, since a second one must be refused rather than
  // ignored.
  for (xmlNode *c = body_element->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE)
      continue;
    if (operation) {
      *fault = sender_fault("InvalidArgs", nullptr, "More than one element in the Body");
      return false;
    }
    operation = c;
  }
  if (!operation || !only_elements(body_element)) {
    *fault = sender_fault("Tag", nullptr, "No Tag");
    return false;
  }
  // Both pointers lead into the tree that `doc` owns, so they are valid only as long as
  // `request->doc` is kept. Moving the owner does not move the nodes.
  request->header = header;
  request->operation = operation;
  request->doc = std::move(doc);
  return true;
}

bool namespace_is(const xmlNode *node, const char *ns)
{
  return node && node->ns && node->ns->href &&
         !std::strcmp(reinterpret_cast<const char *>(node->ns->href), ns);
}

// `understood` is asked only about blocks marked mandatory, and the first one it does not know
// ends the check. `*fault` is written only when the result is false.
bool check_must_understand(const soap_request &request, bool (*understood)(const xmlNode *),
                           soap_fault *fault)
{
  if (!request.header)
    return true;
  const char *ns = request.version == soap_version::v11 ? SOAP11_NS : SOAP12_NS;
  for (xmlNode *block = request.header->children; block; block = block->next) {
    if (block->type != XML_ELEMENT_NODE)
      continue;
    // The attribute counts only in the envelope's own namespace; a plain mustUnderstand without a
    // prefix is not found. libxml2 returns an allocated copy, which must be freed on each pass,
    // after the comparison below has read it.
    xmlChar *value = xmlGetNsProp(block, reinterpret_cast<const xmlChar *>("mustUnderstand"),
                                  reinterpret_cast<const xmlChar *>(ns));
    const bool must = value && (!std::strcmp(reinterpret_cast<char *>(value), "1") ||
                                !std::strcmp(reinterpret_cast<char *>(value), "true"));
    xmlFree(value);
    if (must && !understood(block)) {
      *fault = {soap_fault::code::must_understand, "", "", "SOAP header blocks not understood", ""};
      return false;
    }
  }
  return true;
}

// `body_xml` is inserted as it is, so it must already be well-formed and escaped. The prefix env
// is bound to the namespace of the chosen version, which lets fault_envelope() write env: names
// for both.
std::string answer_envelope(soap_version version, const std::string &body_xml)
{
  const char *ns = version == soap_version::v11 ? SOAP11_NS : SOAP12_NS;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"";
  out += ns;
  out += '"';
  out += DECLARATIONS;
  out += "><env:Body>";
  out += body_xml;
  out += "</env:Body></env:Envelope>\n";
  return out;
}

// `reason` is plain text and is escaped here, whereas `detail` is inserted as XML and must come
// ready-made.
std::string fault_envelope(soap_version version, const soap_fault &fault)
{
  std::string body;
  const std::string reason = xml_escape(fault.reason);
  // SOAP 1.1 has a single faultcode and no nested codes, so the subcodes are dropped in this
  // branch.
  if (version == soap_version::v11) {
    static constexpr const char *CODES[] = {"env:Client", "env:Server", "env:VersionMismatch",
                                            "env:MustUnderstand"};
    body = "<env:Fault><faultcode>";
    // The enum's numeric value is the index, so both CODES tables must keep the enum's order. A
    // receiver fault reads env:Server here and env:Receiver in SOAP 1.2.
    body += CODES[static_cast<int>(fault.value)];
    body += "</faultcode><faultstring>" + reason + "</faultstring>";
    if (!fault.detail.empty())
      body += "<detail>" + fault.detail + "</detail>";
    body += "</env:Fault>";
    return answer_envelope(version, body);
  }
  static constexpr const char *CODES[] = {"env:Sender", "env:Receiver", "env:VersionMismatch",
                                          "env:MustUnderstand"};
  body = "<env:Fault><env:Code><env:Value>";
  body += CODES[static_cast<int>(fault.value)];
  body += "</env:Value>";
  // The second subcode is nested in the first and is therefore lost if the first is empty.
  // "InvalidArgVal" with "NoProfile" gives a ter:InvalidArgVal subcode that contains a
  // ter:NoProfile one.
  if (!fault.subcode.empty()) {
    body += "<env:Subcode><env:Value>ter:" + fault.subcode + "</env:Value>";
    if (!fault.subcode2.empty())
      body += "<env:Subcode><env:Value>ter:" + fault.subcode2 + "</env:Value></env:Subcode>";
    body += "</env:Subcode>";
  }
  body += "</env:Code><env:Reason><env:Text xml:lang=\"en\">" + reason + "</env:Text></env:Reason>";
  if (!fault.detail.empty())
    body += "<env:Detail>" + fault.detail + "</env:Detail>";
  body += "</env:Fault>";
  return answer_envelope(version, body);
}

guint fault_http_status(soap_version version, const soap_fault &fault)
{
  /* SOAP 1.2's HTTP binding: a sender's fault is the client's error; SOAP
   * 1.1 answers every fault with 500. */
  if (version == soap_version::v12 && fault.value == soap_fault::code::sender)
    return 400;
  // This also covers SOAP 1.2 faults for a version mismatch or a header block not understood.
  return 500;
}

const char *content_type(soap_version version)
{
  return version == soap_version::v11 ? "text/xml; charset=utf-8"
                                      : "application/soap+xml; charset=utf-8";
}

} // namespace onvif
