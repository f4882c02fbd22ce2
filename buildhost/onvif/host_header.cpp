// SPDX-License-Identifier: MIT
#include "host_header.h"

#include <glib.h>

namespace onvif {

namespace {

/* A name longer than DNS allows is no name. */
constexpr std::size_t HOST_MAX_BYTES = 255;
constexpr std::size_t PORT_MAX_DIGITS = 5;

bool all_of(const std::string &text, bool (*fits)(char))
{
  for (const char c : text)
    if (!fits(c))
      return false;
  return true;
}

bool name_char(char c)
{
  return g_ascii_isalnum(c) || c == '-' || c == '.';
}

bool ipv6_char(char c)
{
  return g_ascii_isxdigit(c) || c == ':' || c == '.';
}

bool digit(char c)
{
  return g_ascii_isdigit(c);
}

/* Splits the header into its host and port (after the colon, may be
 * empty); false when the header is not of a form taken. */
bool split(const std::string &header, std::string *host, std::string *port)
{
  std::size_t host_end;
  if (!header.empty() && header[0] == '[') {
    host_end = header.find(']');
    if (host_end == std::string::npos || host_end == 1 ||
        !all_of(header.substr(1, host_end - 1), ipv6_char))
      return false;
    ++host_end;
  } else {
    host_end = header.find(':');
    if (host_end == std::string::npos)
      host_end = header.size();
    if (host_end == 0 || !all_of(header.substr(0, host_end), name_char))
      return false;
  }
  if (host_end > HOST_MAX_BYTES)
    return false;
  *host = header.substr(0, host_end);
  if (host_end == header.size()) {
    port->clear();
    return true;
  }
  if (header[host_end] != ':')
    return false;
  *port = header.substr(host_end + 1);
  return port->size() <= PORT_MAX_DIGITS && all_of(*port, digit);
}

} // namespace

std::string host_of_header(const std::string &header)
{
  std::string host, port;
  return split(header, &host, &port) ? host : std::string();
}

std::string checked_host_header(const std::string &header)
{
  std::string host, port;
  return split(header, &host, &port) ? header : std::string();
}

} // namespace onvif
