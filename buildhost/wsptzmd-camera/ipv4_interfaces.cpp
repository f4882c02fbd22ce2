// SPDX-License-Identifier: MIT
#include "ipv4_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

// Walks the system's address list, so an interface with two IPv4 addresses appears twice. A failed
// query gives an empty list, the same as having none.
std::vector<ipv4_interface> ipv4_interfaces()
{
  std::vector<ipv4_interface> out;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return out;
  for (const ifaddrs *i = list; i; i = i->ifa_next) {
    // An entry may have no address or be of another family; without a mask its network cannot be
    // worked out.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
      continue;
    char text[INET_ADDRSTRLEN];
    const in_addr held = reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr;
    const guint32 mask =
        ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr);
    if (inet_ntop(AF_INET, &held, text, sizeof text))
      out.push_back({i->ifa_name, text, ntohl(held.s_addr) & mask, mask});
  }
  freeifaddrs(list);
  return out;
}

std::string interface_of(const std::string &address)
{
  in_addr wanted = {};
  if (inet_pton(AF_INET, address.c_str(), &wanted) != 1)
    return "";
  const std::vector<ipv4_interface> all = ipv4_interfaces();
  for (const ipv4_interface &i : all)
    if (i.address == address)
      return i.name;
  for (const ipv4_interface &i : all)
    if ((ntohl(wanted.s_addr) & i.mask) == i.network)
      return i.name;
  return "";
}
