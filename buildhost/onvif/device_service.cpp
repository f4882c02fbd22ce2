// SPDX-License-Identifier: MIT
/* The device service: what the device is and where its services are. */
#include <cstring>
#include <string_view>

#include "device_operations.h"
#include "services.h"
#include "xml_text.h"

namespace onvif {

namespace {

/* The version of ONVIF's descriptions these services are written from. */
constexpr const char *SERVICE_VERSION = "<tt:Major>25</tt:Major><tt:Minor>12</tt:Minor>";

// Tells a client which services the device has and where, and finds the handler for a device
// request by its name. The descriptions are built afresh for each call: addresses come from
// service_address, the discovery and snapshot flags from the backend, and the event service
// appears only when c.events is set. get_capabilities answers by category and get_services by
// namespace, so a change to a service usually touches both. The handlers declared in
// device_operations.h join the local ones in the OPERATIONS table, which device_operation
// searches.
std::string device_capabilities_xml(const call &c)
{
  return "<tt:Device><tt:XAddr>" + xml_escape(service_address(c, "device")) +
         "</tt:XAddr><tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>false</tt:TLS1.2>"
         "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration>"
         "<tt:AccessPolicyConfig>false</tt:AccessPolicyConfig>"
         "<tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</tt:SAMLToken>"
         "<tt:KerberosToken>false</tt:KerberosToken><tt:RELToken>false</tt:RELToken>"
         "</tt:Security></tt:Device>";
}

// The streaming flags say the same as those in media_service_capabilities and must change together
// with them, or a client gets two different answers.
std::string media_capabilities_xml(const call &c)
{
  return "<tt:Media><tt:XAddr>" + xml_escape(service_address(c, "media")) +
         "</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast>"
         "<tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP>"
         "</tt:StreamingCapabilities></tt:Media>";
}

std::string ptz_capabilities_xml(const call &c)
{
  return "<tt:PTZ><tt:XAddr>" + xml_escape(service_address(c, "ptz")) + "</tt:XAddr></tt:PTZ>";
}

// get_capabilities calls this only when c.events is set.
std::string events_capabilities_xml(const call &c)
{
  return "<tt:Events><tt:XAddr>" + xml_escape(service_address(c, "events")) +
         "</tt:XAddr><tt:WSSubscriptionPolicySupport>true</tt:WSSubscriptionPolicySupport>"
         "<tt:WSPullPointSupport>true</tt:WSPullPointSupport>"
         "<tt:WSPausableSubscriptionManagerInterfaceSupport>false"
         "</tt:WSPausableSubscriptionManagerInterfaceSupport></tt:Events>";
}

// Works in three steps: collect the wanted categories as flags, drop what the device lacks, then
// write the rest. A category named twice is still written once.
outcome get_capabilities(const call &c)
{
  /* Category may repeat; none means All. */
  bool device = false, media = false, ptz = false, events = false, any = false;
  for (const xmlNode *n = c.request->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE ||
        std::strcmp(reinterpret_cast<const char *>(n->name), "Category"))
      continue;
    // Set for any Category at all, so that a request for Analytics alone is not mistaken for one
    // that names none and means All.
    any = true;
    // Analytics and Imaging are accepted names that set no flag: beside Media they are ignored,
    // alone they end in NoSuchService. Any other unknown name refuses the whole request at once,
    // whatever came before it.
    const std::string category = text_of(n);
    if (category == "All")
      device = media = ptz = events = true;
    else if (category == "Device")
      device = true;
    else if (category == "Media")
      media = true;
    else if (category == "PTZ")
      ptz = true;
    else if (category == "Events")
      events = true;
    else if (category != "Analytics" && category != "Imaging")
      return invalid_arg(nullptr, "Unknown capability category");
  }
  if (!any)
    device = media = ptz = events = true;
  // This must follow the defaulting above, or All would bring events in where they are not
  // offered.
  events = events && c.events;
  // For example, Events alone without c.events leaves all four flags false and is a fault, while
  // All in the same state still answers with the other three.
  if (!device && !media && !ptz && !events)
    return fail(
        receiver_fault("ActionNotSupported", "NoSuchService", "The device has no such service"));
  std::string body = "<tds:GetCapabilitiesResponse><tds:Capabilities>";
  // The blocks come out in this fixed order, whatever the order of the request.
  if (device)
    body += device_capabilities_xml(c);
  if (events)
    body += events_capabilities_xml(c);
  if (media)
    body += media_capabilities_xml(c);
  if (ptz)
    body += ptz_capabilities_xml(c);
  return answer(body + "</tds:Capabilities></tds:GetCapabilitiesResponse>");
}

// Serves both get_services and get_service_capabilities, which differ only in the element around
// it, so the two answers agree.
std::string device_service_capabilities(const char *element, bool discovery)
{
  // One flag answers for both DiscoveryResolve and DiscoveryBye; RemoteDiscovery stays false
  // either way.
  const char *answers = discovery ? "true" : "false";
  return std::string("<") + element +
         "><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\" "
         "DynDNS=\"false\"/><tds:Security UsernameToken=\"true\" HttpDigest=\"true\"/>"
         "<tds:System DiscoveryResolve=\"" +
         answers + "\" DiscoveryBye=\"" + answers +
         "\" RemoteDiscovery=\"false\" SystemBackup=\"false\" SystemLogging=\"false\" "
         "HttpFirmwareUpgrade=\"false\"/></" +
         element + ">";
}

} // namespace

// Stands outside the unnamed namespace, unlike its neighbours, so that other source files can link
// to it. The caller names the element, and snapshot decides only the SnapshotUri attribute.
std::string media_service_capabilities(const char *element, bool snapshot)
{
  return std::string("<") + element + " SnapshotUri=\"" + (snapshot ? "true" : "false") +
         "\" Rotation=\"false\" VideoSourceMode=\"false\" OSD=\"false\">"
         "<trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/>"
         "<trt:StreamingCapabilities RTPMulticast=\"false\" RTP_TCP=\"true\" "
         "RTP_RTSP_TCP=\"true\" NonAggregateControl=\"false\"/></" +
         element + ">";
}

namespace {

// Lists each service with its namespace, address and version, and with its capabilities when the
// client asks for them.
outcome get_services(const call &c)
{
  bool include = false;
  const std::string include_text = request_text(c, "IncludeCapability");
  // Leaving IncludeCapability out means false; text that is present must parse as a boolean.
  if (!include_text.empty() && !parse_boolean(include_text, &include))
    return invalid_arg(nullptr, "IncludeCapability is not a boolean");
  // One row for each service that is always offered. The capabilities member is a plain function
  // pointer, which only lambdas without captures convert to, so the call is passed in as an
  // argument.
  struct entry {
    const char *ns, *name;
    std::string (*capabilities)(const call &, const char *);
    const char *element;
  };
  static constexpr entry SERVICES[] = {
      {TDS_NS, "device",
       [](const call &on, const char *e) {
         return device_service_capabilities(e, on.backend.discoverable());
       },
       "tds:Capabilities"},
      {TRT_NS, "media",
       [](const call &on, const char *e) {
         return media_service_capabilities(e, on.backend.has_snapshot());
       },
       "trt:Capabilities"},
      {TPTZ_NS, "ptz", [](const call &, const char *e) { return ptz_service_capabilities(e); },
       "tptz:Capabilities"},
  };
  std::string body = "<tds:GetServicesResponse>";
  // Appends one service to body, which it captures by reference. The capabilities text is ignored
  // unless include is set.
  auto add = [&](const char *ns, const char *name, const std::string &capabilities) {
    body += "<tds:Service><tds:Namespace>";
    body += ns;
    body += "</tds:Namespace><tds:XAddr>" + xml_escape(service_address(c, name)) + "</tds:XAddr>";
    // The text passed in already has its own service's element, so this wraps it in an outer
    // tds:Capabilities.
    if (include)
      body += "<tds:Capabilities>" + capabilities + "</tds:Capabilities>";
    body += "<tds:Version>";
    body += SERVICE_VERSION;
    body += "</tds:Version></tds:Service>";
  };
  // The capabilities function runs only when its text will be used; otherwise an empty string
  // takes its place.
  for (const entry &s : SERVICES)
    add(s.ns, s.name, include ? s.capabilities(c, s.element) : "");
  // Events are kept out of the table because their presence depends on the call.
  if (c.events)
    add(TEV_NS, "events", include ? event_service_capabilities("tev:Capabilities", c) : "");
  return answer(body + "</tds:GetServicesResponse>");
}

outcome get_service_capabilities(const call &c)
{
  return answer("<tds:GetServiceCapabilitiesResponse>" +
                device_service_capabilities("tds:Capabilities", c.backend.discoverable()) +
                "</tds:GetServiceCapabilitiesResponse>");
}

// Reports the same backend flag that the discovery capabilities are built from.
outcome get_discovery_mode(const call &c)
{
  return answer(std::string("<tds:GetDiscoveryModeResponse><tds:DiscoveryMode>") +
                (c.backend.discoverable() ? "Discoverable" : "NonDiscoverable") +
                "</tds:DiscoveryMode></tds:GetDiscoveryModeResponse>");
}

// Maps a request's element name to its handler. A handler declared in device_operations.h can be
// reached through device_operation only if it has a row here.
constexpr operation OPERATIONS[] = {
    {"GetSystemDateAndTime", get_system_date_and_time, true},
    {"GetCapabilities", get_capabilities, true},
    {"GetServices", get_services, true},
    {"GetServiceCapabilities", get_service_capabilities, true},
    {"GetHostname", get_hostname, true},
    {"GetDeviceInformation", get_device_information, false},
    {"GetNetworkInterfaces", get_network_interfaces, false},
    {"GetEndpointReference", get_endpoint_reference, false},
    {"GetDNS", get_dns, false},
    {"GetNTP", get_ntp, false},
    {"GetScopes", get_scopes, false},
    {"SetHostname", set_hostname, false},
    {"SetScopes", set_scopes, false},
    {"AddScopes", add_scopes, false},
    {"RemoveScopes", remove_scopes, false},
    {"SetSystemDateAndTime", set_system_date_and_time, false},
    {"SetNTP", set_ntp, false},
    {"GetDiscoveryMode", get_discovery_mode, false},
};

} // namespace

// The name is matched exactly, case included, and must not be null. The result points into the
// static table, so the caller never frees it; null means there is no such operation.
const operation *device_operation(const char *name)
{
  for (const operation &op : OPERATIONS)
    if (!std::strcmp(op.name, name))
      return &op;
  return nullptr;
}

} // namespace onvif
