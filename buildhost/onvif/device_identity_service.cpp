// SPDX-License-Identifier: MIT
/* The device service on who the device is: the identity a client keys it
 * by (serial number, MAC address), its name and the scopes it is found by. */
#include <algorithm>

#include "device_operations.h"
#include "xml_text.h"

namespace onvif {

namespace {

// Answers what the device is called and how it is reached, and passes changes of host name and
// scopes on to the device state. Incoming text is trimmed here first, and scopes to be set or
// added are checked as URIs. The device state then applies its own rules under its lock, and the
// scope_change it returns is either answered or turned into a fault by scope_fault. Text written
// through element is escaped there, so callers hand it over raw.
std::string element(const char *name, const std::string &text)
{
  return std::string("<") + name + ">" + xml_escape(text) + "</" + name + ">";
}

/* The interface the services listen on; an address that is no single one
 * (the wildcard) is not written as the interface's own. The prefix is the
 * loopback network's, or a site's usual one: the camera learns no other. */
std::string interface_address_xml(const std::string &address)
{
  const ip_address_facts ip = ip_address_of(address);
  const bool v4 = ip.ipv4, loopback = ip.loopback, wildcard = ip.wildcard;
  const std::string manual =
      "<tt:Manual><tt:Address>" + address + "</tt:Address><tt:PrefixLength>" +
      (v4 ? (loopback ? "8" : "24") : (loopback ? "128" : "64")) + "</tt:PrefixLength></tt:Manual>";
  // Manual stands before DHCP for IPv4 but after it for IPv6, so the two branches cannot share
  // their ending.
  if (v4)
    return "<tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config>" +
           (wildcard ? std::string() : manual) + "<tt:DHCP>false</tt:DHCP></tt:Config></tt:IPv4>";
  return "<tt:IPv6><tt:Enabled>true</tt:Enabled><tt:Config><tt:AcceptRouterAdvert>false"
         "</tt:AcceptRouterAdvert><tt:DHCP>Off</tt:DHCP>" +
         (wildcard ? std::string() : manual) + "</tt:Config></tt:IPv6>";
}

// Turns a refused scope change into its fault. The callers answer done themselves, so the empty
// answer at the end is not reached from them.
outcome scope_fault(scope_change result)
{
  switch (result) {
  case scope_change::too_many:
    // A full list is reported as the receiver's condition, while touching a fixed scope is the
    // sender's error.
    return fail(receiver_fault("Action", "TooManyScopes", "The scope list is too long"));
  case scope_change::fixed:
    return fail(sender_fault("OperationProhibited", "FixedScope", "A fixed scope stays"));
  case scope_change::missing:
    return invalid_arg("NoScope", "The device has no such scope");
  // Naming done instead of using a default lets the compiler warn when a new scope_change value
  // has no case.
  case scope_change::done:
    break;
  }
  return answer("");
}

/* xs:anyURI and xs:token take no white space at their ends. */
std::string trimmed(const std::string &text)
{
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  // Text of nothing but white space must return here, because substr with npos as its start
  // throws.
  if (start == std::string::npos)
    return "";
  // The length is the last kept index plus one, less the start: for "  a b " that is 4 + 1 - 2 =
  // 3, giving "a b". Inner white space stays.
  return text.substr(start, text.find_last_not_of(" \t\r\n") + 1 - start);
}

/* The URIs of a request's repeated element, each checked. */
bool scope_uris(const call &c, const char *name, std::vector<std::string> *uris)
{
  *uris = request_texts(c, name);
  // Trimming comes before the check, since valid_scope_uri refuses white space anywhere in the
  // text.
  std::transform(uris->begin(), uris->end(), uris->begin(), trimmed);
  // An empty list passes. set_scopes relies on that, while add_scopes tests for it separately.
  return std::all_of(uris->begin(), uris->end(), valid_scope_uri);
}

} // namespace

outcome get_device_information(const call &c)
{
  // One copy serves the whole answer, so its five values belong together even if the identity is
  // replaced meanwhile.
  const device_identity id = c.backend.device().identity();
  return answer("<tds:GetDeviceInformationResponse>" +
                element("tds:Manufacturer", id.manufacturer) + element("tds:Model", id.model) +
                element("tds:FirmwareVersion", id.firmware) +
                element("tds:SerialNumber", id.serial) + element("tds:HardwareId", id.hardware_id) +
                "</tds:GetDeviceInformationResponse>");
}

outcome get_network_interfaces(const call &c)
{
  const device_identity id = c.backend.device().identity();
  // The token, name and MTU are constants; only the MAC and the address come from the identity.
  return answer("<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token=\"eth0\">"
                "<tt:Enabled>true</tt:Enabled><tt:Info><tt:Name>eth0</tt:Name>" +
                element("tt:HwAddress", id.mac) + "<tt:MTU>1500</tt:MTU></tt:Info>" +
                interface_address_xml(id.address) +
                "</tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>");
}

outcome get_endpoint_reference(const call &c)
{
  return answer("<tds:GetEndpointReferenceResponse>" +
                element("tds:GUID", c.backend.device().identity().endpoint) +
                "</tds:GetEndpointReferenceResponse>");
}

outcome get_dns(const call &)
{
  /* The simulated camera resolves no names. */
  return answer("<tds:GetDNSResponse><tds:DNSInformation><tt:FromDHCP>false</tt:FromDHCP>"
                "</tds:DNSInformation></tds:GetDNSResponse>");
}

outcome get_hostname(const call &c)
{
  return answer("<tds:GetHostnameResponse><tds:HostnameInformation>"
                "<tt:FromDHCP>false</tt:FromDHCP>" +
                element("tt:Name", c.backend.device().identity().hostname) +
                "</tds:HostnameInformation></tds:GetHostnameResponse>");
}

outcome set_hostname(const call &c)
{
  // The device state checks the name and keeps the old one when it returns false.
  if (!c.backend.device().set_hostname(trimmed(request_text(c, "Name"))))
    return invalid_arg("InvalidHostname", "Not a host name");
  return answer("<tds:SetHostnameResponse/>");
}

outcome get_scopes(const call &c)
{
  std::string body = "<tds:GetScopesResponse>";
  // identity() returns a copy, and the loop's reference to its scopes member keeps that whole copy
  // alive until the loop ends.
  for (const device_scope &scope : c.backend.device().identity().scopes)
    body += std::string("<tds:Scopes><tt:ScopeDef>") + (scope.fixed ? "Fixed" : "Configurable") +
            "</tt:ScopeDef>" + element("tt:ScopeItem", scope.uri) + "</tds:Scopes>";
  return answer(body + "</tds:GetScopesResponse>");
}

outcome set_scopes(const call &c)
{
  std::vector<std::string> uris;
  // A request without any Scopes element is accepted and removes every configurable scope.
  if (!scope_uris(c, "Scopes", &uris))
    return invalid_arg(nullptr, "A scope is not an absolute URI");
  const scope_change result = c.backend.device().set_scopes(uris);
  return result == scope_change::done ? answer("<tds:SetScopesResponse/>") : scope_fault(result);
}

outcome add_scopes(const call &c)
{
  std::vector<std::string> uris;
  // Adding needs at least one ScopeItem; an empty request is refused with the same fault as a
  // malformed URI.
  if (!scope_uris(c, "ScopeItem", &uris) || uris.empty())
    return invalid_arg(nullptr, "A scope is not an absolute URI");
  const scope_change result = c.backend.device().add_scopes(uris);
  return result == scope_change::done ? answer("<tds:AddScopesResponse/>") : scope_fault(result);
}

outcome remove_scopes(const call &c)
{
  // These are not checked as URIs: a malformed one matches no stored scope and ends as NoScope.
  // They are trimmed as in set and add, so that they compare equal to what was stored.
  std::vector<std::string> uris = request_texts(c, "ScopeItem");
  std::transform(uris.begin(), uris.end(), uris.begin(), trimmed);
  const scope_change result = c.backend.device().remove_scopes(uris);
  if (result != scope_change::done)
    return scope_fault(result);
  // Reached only when every URI was removed, so the request's own list can be echoed as the
  // answer.
  std::string body = "<tds:RemoveScopesResponse>";
  for (const std::string &uri : uris)
    body += element("tds:ScopeItem", uri);
  return answer(body + "</tds:RemoveScopesResponse>");
}

} // namespace onvif
