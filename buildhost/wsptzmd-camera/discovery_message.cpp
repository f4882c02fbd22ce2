// SPDX-License-Identifier: MIT
#include "discovery_message.h"

#include <cstring>

#include "scope_match.h"
#include "soap_message.h"
#include "xml_text.h"

using onvif::child;
using onvif::namespace_is;
using onvif::text_of;

namespace {

/* WS-Discovery 2005/04 writes the 2004/08 WS-Addressing. */
constexpr const char *WSA_NS = onvif::WSA_2004_NS;
// The three namespaces are used to match what is read and are declared as wsd, dn and tds on each
// envelope written, so the prefixes in TYPES' written column must stay those envelope() declares.
constexpr const char *WSD_NS = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char *DN_NS = "http://www.onvif.org/ver10/network/wsdl";
// The base both directions share: read_body compares an incoming Action with this plus "Probe" or
// "Resolve", and envelope() appends its own action to it, hence the trailing slash.
constexpr const char *ACTIONS = "http://schemas.xmlsoap.org/ws/2005/04/discovery/";
constexpr const char *MULTICAST_TO = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr const char *ANONYMOUS = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";

/* What the camera is, as the Probe's types name it. */
constexpr struct {
  const char *ns, *local, *written;
} TYPES[] = {
    {DN_NS, "NetworkVideoTransmitter", "dn:NetworkVideoTransmitter"},
    {onvif::TDS_NS, "Device", "tds:Device"},
};

// Handed to check_must_understand as the test for header blocks this code knows: those of the
// addressing and discovery namespaces, whatever their local name.
bool understood(const xmlNode *block)
{
  return namespace_is(block, WSA_NS) || namespace_is(block, WSD_NS);
}

std::vector<std::string> words(const std::string &text)
{
  std::vector<std::string> out;
  // Splitting on a set gives an empty part between neighbouring separators, so "a  b" yields "a",
  // "" and "b"; the loop drops the empty ones, and blank text gives an empty list.
  g_auto(GStrv) parts = g_strsplit_set(text.c_str(), " \t\r\n", -1);
  for (gchar **p = parts; *p; ++p)
    if (**p)
      out.emplace_back(*p);
  return out;
}

/* QNames resolve against the declarations in scope of their element. */
std::vector<qualified_name> read_types(xmlNode *types)
{
  std::vector<qualified_name> out;
  for (const std::string &word : words(text_of(types))) {
    // "dn:Device" splits into prefix "dn" and local name "Device"; a word without a colon is all
    // local name.
    const std::size_t colon = word.find(':');
    const std::string prefix = colon == std::string::npos ? "" : word.substr(0, colon);
    qualified_name name{"", colon == std::string::npos ? word : word.substr(colon + 1)};
    // A null prefix asks libxml2 for the default namespace, which is what an unprefixed QName in
    // element content means.
    const xmlNs *ns =
        xmlSearchNs(types->doc, types,
                    prefix.empty() ? nullptr : reinterpret_cast<const xmlChar *>(prefix.c_str()));
    // With no declaration found the namespace stays empty, and type_offered then compares the
    // local name alone.
    if (ns && ns->href)
      name.ns = reinterpret_cast<const char *>(ns->href);
    out.push_back(name);
  }
  return out;
}

// The body element and the Action header must name the same operation, so a Probe element sent
// under the Resolve action is refused. On false the request may be partly filled and is not to be
// used.
bool read_body(xmlNode *operation, const std::string &action, discovery_request *request)
{
  const char *name = reinterpret_cast<const char *>(operation->name);
  if (!namespace_is(operation, WSD_NS))
    return false;
  if (!std::strcmp(name, "Probe") && action == std::string(ACTIONS) + "Probe") {
    request->what = discovery_request::kind::probe;
    // Without Types the list stays empty, which discovery_request_matches takes as no restriction
    // on the type.
    if (xmlNode *types = child(operation, "Types", WSD_NS))
      request->types = read_types(types);
    xmlNode *scopes = child(operation, "Scopes", WSD_NS);
    request->scopes = words(text_of(scopes));
    onvif::attribute(scopes, "MatchBy", &request->match_by);
    return true;
  }
  if (!std::strcmp(name, "Resolve") && action == std::string(ACTIONS) + "Resolve") {
    request->what = discovery_request::kind::resolve;
    request->address =
        text_of(child(child(operation, "EndpointReference", WSA_NS), "Address", WSA_NS));
    // A Resolve that names no endpoint asks for nothing that could be compared, so it is refused
    // here.
    return !request->address.empty();
  }
  return false;
}

bool type_offered(const qualified_name &wanted)
{
  for (const auto &t : TYPES)
    if (wanted.local == t.local && (wanted.ns.empty() || wanted.ns == t.ns))
      return true;
  return false;
}

// Wraps a body in the SOAP 1.2 envelope with a fresh random MessageID. Only relates_to is escaped
// here: action and to are this file's constants, and body must already be well-formed XML with its
// values escaped by the caller.
std::string envelope(const char *action, const char *to, const std::string &relates_to,
                     app_sequence *sequence, const std::string &body)
{
  g_autofree char *id = g_uuid_string_random();
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                    "xmlns:wsa=\"" +
                    std::string(WSA_NS) + "\" xmlns:wsd=\"" + WSD_NS + "\" xmlns:dn=\"" + DN_NS +
                    "\" xmlns:tds=\"" + onvif::TDS_NS +
                    "\"><soap:Header><wsa:MessageID>urn:uuid:" + id + "</wsa:MessageID>";
  // Hello and Bye pass an empty text, as they answer no request, and so carry no RelatesTo.
  if (!relates_to.empty())
    out += "<wsa:RelatesTo>" + onvif::xml_escape(relates_to) + "</wsa:RelatesTo>";
  // The number is raised before it is written, so a sequence starting at 0 sends 1 first. Each
  // call uses up a number, even if the caller then drops the message.
  out += std::string("<wsa:To>") + to + "</wsa:To><wsa:Action>" + ACTIONS + action +
         "</wsa:Action><wsd:AppSequence InstanceId=\"" + std::to_string(sequence->instance_id) +
         "\" MessageNumber=\"" + std::to_string(++sequence->message_number) +
         "\"/></soap:Header><soap:Body>" + body + "</soap:Body></soap:Envelope>\n";
  return out;
}

std::string endpoint_xml(const discovery_identity &identity)
{
  return "<wsa:EndpointReference><wsa:Address>" + onvif::xml_escape(identity.endpoint) +
         "</wsa:Address></wsa:EndpointReference>";
}

/* The endpoint reference, the types, the scopes, the XAddrs and the
 * metadata version: what Hello and both matches carry. */
std::string description_xml(const discovery_identity &identity)
{
  std::string types, scopes;
  for (const auto &t : TYPES)
    types += std::string(types.empty() ? "" : " ") + t.written;
  // Scopes are joined by single spaces, the separator words() splits on when reading; each is
  // escaped on its own since clients can set them.
  for (const std::string &s : identity.scopes)
    scopes += (scopes.empty() ? "" : " ") + onvif::xml_escape(s);
  return endpoint_xml(identity) + "<wsd:Types>" + types + "</wsd:Types><wsd:Scopes>" + scopes +
         "</wsd:Scopes><wsd:XAddrs>" + onvif::xml_escape(identity.xaddrs) +
         "</wsd:XAddrs><wsd:MetadataVersion>" + std::to_string(identity.metadata_version) +
         "</wsd:MetadataVersion>";
}

} // namespace

bool read_discovery_request(const char *data, gsize length, discovery_request *request)
{
  onvif::soap_request soap;
  onvif::soap_fault fault;
  // The checks run in order and stop at the first failure, so the header is read only from a
  // message that parsed as SOAP 1.2. The fault is filled but dropped: a datagram that is refused
  // gets no answer.
  if (!onvif::parse_request(data, length, &soap, &fault) ||
      soap.version != onvif::soap_version::v12 ||
      !onvif::check_must_understand(soap, understood, &fault))
    return false;
  request->message_id = text_of(child(soap.header, "MessageID", WSA_NS));
  const std::string action = text_of(child(soap.header, "Action", WSA_NS));
  // The MessageID is required because matches_message copies it into RelatesTo, by which the
  // client pairs the answer with its request.
  return !request->message_id.empty() && read_body(soap.operation, action, request);
}

// A Resolve must name this endpoint, ignoring case since the UUID's hex digits may come in either.
// A Probe must have all its types offered and its scopes matched; one unknown type is enough to
// say no.
bool discovery_request_matches(const discovery_request &request, const discovery_identity &identity)
{
  if (request.what == discovery_request::kind::resolve)
    return g_ascii_strcasecmp(request.address.c_str(), identity.endpoint.c_str()) == 0;
  for (const qualified_name &t : request.types)
    if (!type_offered(t))
      return false;
  return scopes_match(request.match_by, request.scopes, identity.scopes);
}

std::string hello_message(const discovery_identity &identity, app_sequence *sequence)
{
  return envelope("Hello", MULTICAST_TO, "", sequence,
                  "<wsd:Hello>" + description_xml(identity) + "</wsd:Hello>");
}

// A Bye carries the endpoint reference alone, without the types, scopes and XAddrs of a Hello.
std::string bye_message(const discovery_identity &identity, app_sequence *sequence)
{
  return envelope("Bye", MULTICAST_TO, "", sequence,
                  "<wsd:Bye>" + endpoint_xml(identity) + "</wsd:Bye>");
}

// Takes for granted that discovery_request_matches has said yes; it does not check again. The
// anonymous address stands in To, as the answer goes back to whoever asked.
std::string matches_message(const discovery_request &request, const discovery_identity &identity,
                            app_sequence *sequence)
{
  const bool probe = request.what == discovery_request::kind::probe;
  const char *outer = probe ? "ProbeMatches" : "ResolveMatches";
  const char *inner = probe ? "ProbeMatch" : "ResolveMatch";
  return envelope(outer, ANONYMOUS, request.message_id, sequence,
                  std::string("<wsd:") + outer + "><wsd:" + inner + ">" +
                      description_xml(identity) + "</wsd:" + inner + "></wsd:" + outer + ">");
}
