/* SPDX-License-Identifier: MIT */
/*
 * The one check of a request's Host header before the services write it
 * into an address they answer with (XAddrs, a stream URI). The header is
 * uri-host [":" port]; of RFC 3986's forms of uri-host only those a client
 * can use to reach a camera are taken: a DNS name or IPv4 address
 * (letters, digits, '-' and '.') or an IPv6 address in brackets (hex
 * digits, ':' and '.'). RFC 3986's reg-name also allows '_', '~',
 * percent-encoding and the sub-delimiters ("!$&'()*+,;="), none of which
 * a host name resolves with and several of which would change what the
 * address means in XML or a URL; such a header is not used, and the
 * services fall back to the address the client reached.
 */
#ifndef WSPTZMD_ONVIF_HOST_HEADER_H
#define WSPTZMD_ONVIF_HOST_HEADER_H

#include <string>

namespace onvif {

/* The host of the header ("name", "192.0.2.1", "[2001:db8::1]"), without
 * its port, if the whole header is fit to be used; empty otherwise. */
std::string host_of_header(const std::string &header);

/* The header as it is, port included, if it is fit to be used; empty
 * otherwise. */
std::string checked_host_header(const std::string &header);

} // namespace onvif

#endif
