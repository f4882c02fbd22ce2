// SPDX-License-Identifier: MIT
/*
 * The options of a host program that listens on the network: a numeric
 * address, ports, and the rule that only a loopback address may be
 * listened on without authentication unless the user says so.
 */
#ifndef WSPTZMD_HOST_LISTEN_OPTIONS_H
#define WSPTZMD_HOST_LISTEN_OPTIONS_H

#include <string>

#include <glib.h>

namespace wsptzmd_host {

struct listen_address {
  std::string text = "127.0.0.1"; /* canonical numeric IPv4 or IPv6 */
  bool loopback = true;
};

/* A numeric address only: a name could resolve to several addresses, or
 * to another one later, and the loopback rule must know what is listened
 * on. Returns false after reporting the problem in one line. */
bool parse_listen_address(const char *option, const char *text, listen_address *address);

/* A port 0..65535 (0: a free one). Returns false after reporting. */
bool parse_port(const char *option, const char *text, guint *port);

/* Whether the combination may run: --no-auth excludes --credentials, and
 * an address other than loopback needs one of them. Returns false after
 * reporting the problem in one line. */
bool check_listen_access(const listen_address &address, const std::string &credentials_file,
                         bool no_auth);

/* The address as a URL writes its host: an IPv6 address in brackets. */
std::string url_host(const std::string &address);

} // namespace wsptzmd_host

#endif
