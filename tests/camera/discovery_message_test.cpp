// SPDX-License-Identifier: MIT
/*
 * WS-Discovery without sockets: which datagrams the camera answers (the
 * npm clients' own Probes among them, and the hostile ones it must leave
 * unanswered), what its answers relate to and carry, and the scope rules.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "discovery_message.h"
#include "scope_match.h"

namespace {

constexpr const char *ENDPOINT = "urn:uuid:3f1d0c2e-5b7a-5c11-9d4e-2a6b8c0e1f23";
constexpr const char *XADDRS = "http://192.0.2.7:8080/onvif/device_service";
constexpr const char *SOAP = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char *WSD = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

// The one identity used both to match requests and to write messages, so the expected texts below
// repeat its values: metadata version 3, and the scopes in this order.
discovery_identity camera()
{
  discovery_identity identity;
  identity.endpoint = ENDPOINT;
  identity.scopes = {"onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/type/video_encoder",
                     "onvif://www.onvif.org/name/wsptzmd-camera"};
  identity.xaddrs = XADDRS;
  identity.metadata_version = 3;
  return identity;
}

// Wraps a body in a request whose MessageID is fixed at urn:uuid:probe-1, the id that answers must
// relate to. The prefixes a, d, dn and tds are declared on the envelope, so bodies and extra
// headers can use them undeclared. The arguments are pasted in as raw XML without escaping, and
// `soap` changes the envelope's namespace alone, which gives the SOAP 1.1 case.
std::string envelope(const std::string &action, const std::string &body,
                     const std::string &extra_header = "", const char *soap = SOAP)
{
  return std::string("<s:Envelope xmlns:s=\"") + soap + "\" xmlns:a=\"" + WSA + "\" xmlns:d=\"" +
         WSD +
         "\" xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
         "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Header>"
         "<a:MessageID>urn:uuid:probe-1</a:MessageID>"
         "<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
         "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/" +
         action + "</a:Action>" + extra_header + "</s:Header><s:Body>" + body +
         "</s:Body></s:Envelope>";
}

std::string probe(const std::string &inside)
{
  return envelope("Probe", "<d:Probe>" + inside + "</d:Probe>");
}

std::string resolve(const std::string &address)
{
  return envelope("Resolve", "<d:Resolve><a:EndpointReference><a:Address>" + address +
                                 "</a:Address></a:EndpointReference></d:Resolve>");
}

/* The npm `onvif` package's Probe, as it sends it. */
constexpr const char *NPM_ONVIF_PROBE =
    "<Envelope xmlns=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><Header>"
    "<wsa:MessageID xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "urn:uuid:probe-1</wsa:MessageID>"
    "<wsa:To xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
    "<wsa:Action xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
    "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action></Header><Body>"
    "<Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<Types>dn:NetworkVideoTransmitter</Types><Scopes /></Probe></Body></Envelope>";

/* node-onvif's, one for each type it asks about. */
std::string node_onvif_probe(const char *type)
{
  // `type` lands right after the prefix dp0, which is bound to the network namespace. "Device"
  // therefore becomes a different qualified name from the tds:Device that the camera offers, and
  // that probe gets no answer.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
                     "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                     "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><s:Header>"
                     "<a:Action s:mustUnderstand=\"1\">"
                     "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
                     "<a:MessageID>urn:uuid:probe-1</a:MessageID><a:ReplyTo><a:Address>"
                     "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
                     "</a:Address></a:ReplyTo><a:To s:mustUnderstand=\"1\">"
                     "urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header><s:Body>"
                     "<Probe xmlns=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
                     "<d:Types xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
                     "xmlns:dp0=\"http://www.onvif.org/ver10/network/wsdl\">dp0:") +
         type + "</d:Types></Probe></s:Body></s:Envelope>";
}

enum class expect { none, probe_match, resolve_match };

/* The camera's answer to `datagram`, empty when it keeps quiet. */
std::string answer(const std::string &datagram, app_sequence *sequence)
{
  // The three steps run in this order: read the datagram, compare the request with the identity,
  // then write the answer. A refusal in either of the first two returns before `sequence` is
  // touched, so a silent camera uses up no message number.
  discovery_request request;
  if (!read_discovery_request(datagram.data(), datagram.size(), &request) ||
      !discovery_request_matches(request, camera()))
    return "";
  return matches_message(request, camera(), sequence);
}

TEST(Discovery, AnswersWhatAsksForTheCameraAndNothingElse)
{
  // More than a UDP datagram can carry over IPv4, whose payload ends at 65507 bytes.
  const std::string big(70000, ' ');
  // Numbers the camera's own messages that are fed back as input, apart from the sequence under
  // test. ProbeMatches and Hello must get no answer, or devices that hear one another could keep
  // replying.
  app_sequence earlier;
  // Each row differs from an answered request in about one respect, so a failure points at one
  // rule. Requested scopes must all be offered: type/ptz alone would match, but together with
  // location/x it does not. An undeclared type prefix falls back to the local name, while a prefix
  // declared for another namespace is a mismatch. The body must also agree with the action, so a
  // Probe under Resolve's action stays unanswered.
  const struct {
    const char *label;
    std::string datagram;
    expect outcome;
  } cases[] = {
      {"npm onvif", NPM_ONVIF_PROBE, expect::probe_match},
      {"node-onvif, transmitter", node_onvif_probe("NetworkVideoTransmitter"), expect::probe_match},
      /* It names Device in the network namespace, not the device service's. */
      {"node-onvif, device", node_onvif_probe("Device"), expect::none},
      {"node-onvif, display", node_onvif_probe("NetworkVideoDisplay"), expect::none},
      {"no types, no scopes", probe(""), expect::probe_match},
      {"both types", probe("<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types>"),
       expect::probe_match},
      {"an undeclared prefix: the local name", probe("<d:Types>x:Device</d:Types>"),
       expect::probe_match},
      {"the type's name in another namespace",
       probe("<d:Types xmlns:o=\"urn:other\">o:Device</d:Types>"), expect::none},
      {"a scope prefix by segments", probe("<d:Scopes>onvif://www.onvif.org/type</d:Scopes>"),
       expect::probe_match},
      {"a scope prefix inside a segment", probe("<d:Scopes>onvif://www.onvif.org/typ</d:Scopes>"),
       expect::none},
      {"two scopes, one missing",
       probe("<d:Scopes>onvif://www.onvif.org/type/ptz onvif://www.onvif.org/location/x"
             "</d:Scopes>"),
       expect::none},
      {"strcmp0, the whole scope",
       probe(std::string("<d:Scopes MatchBy=\"") + MATCH_BY_STRCMP0 +
             "\">onvif://www.onvif.org/type/ptz</d:Scopes>"),
       expect::probe_match},
      {"strcmp0, a prefix",
       probe(std::string("<d:Scopes MatchBy=\"") + MATCH_BY_STRCMP0 +
             "\">onvif://www.onvif.org/type</d:Scopes>"),
       expect::none},
      {"a rule the camera does not know",
       probe("<d:Scopes MatchBy=\"urn:rule\">onvif://www.onvif.org/type</d:Scopes>"), expect::none},
      {"Resolve of the camera", resolve(ENDPOINT), expect::resolve_match},
      {"Resolve in capitals", resolve("URN:UUID:3F1D0C2E-5B7A-5C11-9D4E-2A6B8C0E1F23"),
       expect::resolve_match},
      {"Resolve of another", resolve("urn:uuid:00000000-0000-5000-8000-000000000000"),
       expect::none},
      {"a ProbeMatches", answer(NPM_ONVIF_PROBE, &earlier), expect::none},
      {"a Hello", hello_message(camera(), &earlier), expect::none},
      {"Probe in a Resolve's action", envelope("Resolve", "<d:Probe/>"), expect::none},
      {"no MessageID",
       std::string("<s:Envelope xmlns:s=\"") + SOAP + "\" xmlns:a=\"" + WSA + "\" xmlns:d=\"" +
           WSD +
           "\"><s:Header><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
           "</a:Action></s:Header><s:Body><d:Probe/></s:Body></s:Envelope>",
       expect::none},
      {"SOAP 1.1", envelope("Probe", "<d:Probe/>", "", "http://schemas.xmlsoap.org/soap/envelope/"),
       expect::none},
      {"a header it must understand and does not",
       envelope("Probe", "<d:Probe/>", "<x:Odd xmlns:x=\"urn:x\" s:mustUnderstand=\"true\"/>"),
       expect::none},
      {"a DTD with an entity",
       "<!DOCTYPE s:Envelope [<!ENTITY e \"onvif://www.onvif.org/type\">]>" +
           probe("<d:Scopes>&e;</d:Scopes>"),
       expect::none},
      {"cut short", probe("").substr(0, 200), expect::none},
      {"not XML", big, expect::none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Starts at 4 so that both outcomes show: an answer carries number 5 and leaves the counter
    // there, while silence leaves it at 4. The instance id is copied into the answer as it stands.
    app_sequence sequence{1700000000, 4};
    const std::string text = answer(c.datagram, &sequence);
    if (c.outcome == expect::none) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(sequence.message_number, 4u);
      continue;
    }
    // The element is singular and the action plural, so "ProbeMatch" plus "es" gives the action's
    // ending, "ProbeMatches".
    const char *kind = c.outcome == expect::probe_match ? "ProbeMatch" : "ResolveMatch";
    // Parsed just to prove that the answer is well-formed; XML_PARSE_NONET keeps libxml2 from
    // fetching anything over the network. A failed parse gives NULL, which xmlFreeDoc accepts, so
    // the text checks below still run.
    xmlDoc *doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr);
    xmlFreeDoc(doc);
    EXPECT_NE(text.find("<wsa:RelatesTo>urn:uuid:probe-1</wsa:RelatesTo>"), std::string::npos);
    EXPECT_NE(text.find(std::string("discovery/") + kind + "es</wsa:Action>"), std::string::npos);
    EXPECT_NE(text.find("<wsd:AppSequence InstanceId=\"1700000000\" MessageNumber=\"5\"/>"),
              std::string::npos);
    // These searches compare exact text. A change of prefix or added white space in the messages
    // would fail them even though the XML meant the same.
    EXPECT_NE(text.find(std::string("<wsd:") + kind + "><wsa:EndpointReference><wsa:Address>" +
                        ENDPOINT + "</wsa:Address>"),
              std::string::npos);
    EXPECT_NE(text.find("<wsd:Types>dn:NetworkVideoTransmitter tds:Device</wsd:Types>"),
              std::string::npos);
    EXPECT_NE(text.find(std::string("<wsd:XAddrs>") + XADDRS + "</wsd:XAddrs>"), std::string::npos);
    EXPECT_NE(text.find("<wsd:MetadataVersion>3</wsd:MetadataVersion>"), std::string::npos);
    EXPECT_EQ(sequence.message_number, 5u);
  }
}

TEST(Discovery, HelloAndByeNumberedInOneInstance)
{
  // The number is raised before it is written: from 0, Hello carries 1 and Bye carries 2, both
  // under instance 42.
  app_sequence sequence{42, 0};
  const std::string hello = hello_message(camera(), &sequence);
  const std::string bye = bye_message(camera(), &sequence);
  EXPECT_NE(hello.find("MessageNumber=\"1\""), std::string::npos);
  EXPECT_NE(bye.find("MessageNumber=\"2\""), std::string::npos);
  for (const std::string *m : {&hello, &bye}) {
    EXPECT_NE(m->find("InstanceId=\"42\""), std::string::npos);
    EXPECT_NE(m->find("<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"),
              std::string::npos);
    // Hello and Bye are announcements, not replies, so there is no request for them to relate to.
    EXPECT_EQ(m->find("RelatesTo"), std::string::npos);
  }
  EXPECT_NE(hello.find(std::string("<wsd:XAddrs>") + XADDRS), std::string::npos);
  // Scopes are written as one list, separated by single spaces, in the identity's order.
  EXPECT_NE(hello.find("onvif://www.onvif.org/type/ptz onvif://www.onvif.org/type/video_encoder"),
            std::string::npos);
  EXPECT_NE(bye.find(std::string("<wsd:Bye><wsa:EndpointReference><wsa:Address>") + ENDPOINT),
            std::string::npos);
  /* Each message its own id. */
  const std::size_t at = hello.find("<wsa:MessageID>");
  // The 60 characters are the 15 of the opening tag and 45 of the id, the length of "urn:uuid:"
  // with a 36-character UUID. Comparing the tag alone would find a match in Bye whatever its id.
  EXPECT_EQ(bye.find(hello.substr(at, 60)), std::string::npos);
}

TEST(ScopeMatch, Rfc3986ByPathSegmentsWithTheCaseRules)
{
  // `wanted` must be a prefix of `offered` in whole segments: type matches type/ptz, ty does not.
  // Scheme and host ignore case, the path does not. Escapes are decoded within a segment, so
  // t%79pe equals type, but %2F does not split one: a%2Fb is a single segment and differs from
  // a/b. A malformed escape fails even against itself, and a dot segment on either side fails too.
  // Query and fragment are ignored.
  const struct {
    const char *wanted, *offered;
    bool matches;
  } cases[] = {
      {"onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/type/ptz", true},
      {"onvif://www.onvif.org/type", "onvif://www.onvif.org/type/ptz", true},
      {"onvif://www.onvif.org/type/", "onvif://www.onvif.org/type/ptz", true},
      {"onvif://www.onvif.org", "onvif://www.onvif.org/type/ptz", true},
      {"onvif://www.onvif.org/ty", "onvif://www.onvif.org/type/ptz", false},
      {"onvif://www.onvif.org/type/ptz/more", "onvif://www.onvif.org/type/ptz", false},
      {"ONVIF://WWW.ONVIF.ORG/type", "onvif://www.onvif.org/type/ptz", true},
      {"onvif://www.onvif.org/Type", "onvif://www.onvif.org/type/ptz", false},
      {"onvif://other.org/type", "onvif://www.onvif.org/type/ptz", false},
      {"http://www.onvif.org/type", "onvif://www.onvif.org/type/ptz", false},
      {"onvif://www.onvif.org/t%79pe", "onvif://www.onvif.org/type/ptz", true},
      {"onvif://www.onvif.org/a%2Fb", "onvif://www.onvif.org/a/b", false},
      {"onvif://www.onvif.org/a%2Fb", "onvif://www.onvif.org/a%2fb/c", true},
      {"onvif://www.onvif.org/type/%zz", "onvif://www.onvif.org/type/%zz", false},
      {"onvif://www.onvif.org/type/../name", "onvif://www.onvif.org/name", false},
      {"onvif://www.onvif.org/type", "onvif://www.onvif.org/type/./ptz", false},
      {"onvif://www.onvif.org/type?x=1", "onvif://www.onvif.org/type/ptz#y", true},
      {"type/ptz", "onvif://www.onvif.org/type/ptz", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + " in " + c.offered);
    // Each pair goes through both calls, and the two have to agree.
    EXPECT_EQ(scope_matches("", c.wanted, c.offered), c.matches);
    EXPECT_EQ(scope_matches(MATCH_BY_RFC3986, c.wanted, c.offered), c.matches);
  }
  EXPECT_TRUE(scope_matches(MATCH_BY_STRCMP0, "a:b/c", "a:b/c"));
  // This rule is an exact comparison, so even the scheme's case counts: "A:b/c" fails here, though
  // the RFC 3986 rule would treat the schemes as equal.
  EXPECT_FALSE(scope_matches(MATCH_BY_STRCMP0, "A:b/c", "a:b/c"));
  // An unknown rule matches nothing, not even two identical strings.
  EXPECT_FALSE(scope_matches("urn:rule", "a:b/c", "a:b/c"));
}

} // namespace
