// SPDX-License-Identifier: MIT
#include "listen_options.h"

#include <gio/gio.h>

#include "report.h"

namespace wsptzmd_host {

// Checks the listening options before a server uses them. Both parsers report bad text, return
// false and leave their output untouched. The access check relies on the loopback flag that
// address parsing sets, so parsing comes first.
bool parse_listen_address(const char *option, const char *text, listen_address *address)
{
  g_autoptr(GInetAddress) parsed = g_inet_address_new_from_string(text);
  if (!parsed) {
    report("%s: not a numeric IPv4 or IPv6 address: %s", option, quote_input(text).c_str());
    return false;
  }
  address->loopback = g_inet_address_get_is_loopback(parsed);
  g_autofree char *canonical = g_inet_address_to_string(parsed);
  address->text = canonical;
  return true;
}

bool parse_port(const char *option, const char *text, guint *port)
{
  guint64 parsed = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 0, 65535, &parsed, nullptr)) {
    report("%s: not a whole number from 0 to 65535: %s", option, quote_input(text).c_str());
    return false;
  }
  *port = static_cast<guint>(parsed);
  return true;
}

bool check_listen_access(const listen_address &address, const std::string &credentials_file,
                         bool no_auth)
{
  if (no_auth && !credentials_file.empty()) {
    report("--no-auth and --credentials exclude each other");
    return false;
  }
  if (!address.loopback && !no_auth && credentials_file.empty()) {
    report("--address %s is not a loopback address: give --credentials FILE, or --no-auth to "
           "let every client in",
           address.text.c_str());
    return false;
  }
  return true;
}

std::string url_host(const std::string &address)
{
  if (address.find(':') == std::string::npos)
    return address;
  return "[" + address + "]";
}

} // namespace wsptzmd_host
