// SPDX-License-Identifier: MIT
/* The Host header check: what goes into an address the services answer
 * with, and what falls back to the address the client reached. */
#include <gtest/gtest.h>

#include "host_header.h"

namespace {

TEST(HostHeader, OnlyANameOrAddressWithADecimalPortIsUsed)
{
  const struct {
    const char *header, *host; /* host: "" when the header is not used */
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1"},
      {"camera.local", "camera.local"},
      {"cam-1.example:", "cam-1.example"}, /* an empty port is a port */
      {"[::1]:8080", "[::1]"},
      {"[::1]", "[::1]"},
      {"[::ffff:192.0.2.1]:80", "[::ffff:192.0.2.1]"},
      {"", ""},
      {"[::1", ""},
      {"[]:80", ""},
      {"[::1]x", ""},
      {"[::1]:80]", ""},
      {"[fe80::1%25eth0]", ""},
      {"[v1.x]", ""},
      {":80", ""},
      {"camera:80:81", ""},
      {"camera:8o", ""},
      {"camera:123456", ""},
      {"my_camera:80", ""},
      {"cam~era", ""},
      {"evil/path:80", ""},
      {"a\"b", ""},
      {"a'b@c", ""},
      {"x@y:80", ""},
      {"a b", ""},
      {"a%2eb", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(onvif::host_of_header(c.header), c.host);
    EXPECT_EQ(onvif::checked_host_header(c.header), *c.host ? c.header : "");
  }
}

TEST(HostHeader, ANameLongerThanDnsAllowsIsNotUsed)
{
  const std::string longest(255, 'a');
  EXPECT_EQ(onvif::host_of_header(longest + ":80"), longest);
  EXPECT_EQ(onvif::host_of_header(longest + "a:80"), "");
  EXPECT_EQ(onvif::host_of_header("[" + std::string(254, ':') + "]"), "");
}

} // namespace
