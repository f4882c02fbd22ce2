// SPDX-License-Identifier: MIT
/* The machine's IPv4 interfaces, as discovery joins its group on them. */
#ifndef WSPTZMD_CAMERA_IPV4_INTERFACES_H
#define WSPTZMD_CAMERA_IPV4_INTERFACES_H

#include <string>
#include <vector>

#include <glib.h>

struct ipv4_interface {
  std::string name, address;
  guint32 network, mask; /* host order */
};

/* Every IPv4 address of the machine's interfaces. */
std::vector<ipv4_interface> ipv4_interfaces();

/* The interface of `address`: the one that holds it, or else the one
 * whose network it lies in (all of 127.0.0.0/8 is loopback's); empty when
 * there is none. */
std::string interface_of(const std::string &address);

#endif
