// SPDX-License-Identifier: MIT
/* The camera's identity: its own for each place it listens on, the same
 * again for the same options, what the tester gave where given, and a MAC
 * address that no maker owns. */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "identity.h"

namespace {

// Checks what make_identity derives from a set of options and a listening place, and which MAC
// texts parse_mac takes. The helper here packs an address and two ports into a place, so that a
// test can change one part and hold the rest. Each test works on returned values alone and shares
// no state with the others, so they can run in any order.
identity_place place(guint http_port, guint rtsp_port, const char *address = "127.0.0.1")
{
  return {address, http_port, rtsp_port};
}

TEST(Identity, EachPlaceItsOwnAndTheSameAgain)
{
  const identity_options none;
  // A set drops duplicates, so 50 entries after 50 ports prove that no two places gave the same
  // value. The RTSP port stays at 50000, which makes the HTTP port the only source of difference.
  std::set<std::string> serials, macs, endpoints;
  const int count = 50;
  for (int i = 0; i < count; ++i) {
    const device_identity id =
        make_identity(none, place(40000 + static_cast<guint>(i), 50000), true);
    serials.insert(id.serial);
    macs.insert(id.mac);
    endpoints.insert(id.endpoint);
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(macs.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(endpoints.size(), static_cast<std::size_t>(count));

  const device_identity a = make_identity(none, place(8080, 8554), true);
  const device_identity again = make_identity(none, place(8080, 8554), true);
  EXPECT_EQ(a.serial, again.serial);
  EXPECT_EQ(a.mac, again.mac);
  EXPECT_EQ(a.endpoint, again.endpoint);
  EXPECT_EQ(a.name, again.name);
  // The same two ports the other way round: a derivation that only added them up, or ignored which
  // is which, would give the same serial and fail here.
  EXPECT_NE(make_identity(none, place(8554, 8080), true).serial, a.serial);
  EXPECT_NE(make_identity(none, place(8080, 8554, "127.0.0.2"), true).serial, a.serial);
  identity_options located;
  located.location = "hall";
  EXPECT_NE(make_identity(located, place(8080, 8554), true).endpoint, a.endpoint);
}

TEST(Identity, MacIsLocallyAdministeredUnicastAndEndpointANameBasedUuid)
{
  for (guint port = 1; port < 200; ++port) {
    const device_identity id = make_identity({}, place(port, port + 1000), false);
    SCOPED_TRACE(id.mac + " " + id.endpoint);
    ASSERT_EQ(id.mac.size(), 17u);
    // The second hex digit holds the low bits of the first octet: bit 0 marks a group address, bit
    // 1 a locally administered one. A first octet of 02 gives 2, and 2 & 3 is 2; a digit of 'a' is
    // 10, and 10 & 3 is 2 as well.
    const int first = g_ascii_xdigit_value(id.mac[1]);
    EXPECT_EQ(first & 0x3, 0x2) << "locally administered, unicast";
    ASSERT_TRUE(g_str_has_prefix(id.endpoint.c_str(), "urn:uuid:"));
    // The prefix is nine characters long, and the assertion above stops the test before a shorter
    // text could make substr throw. In what is left, character 14 is the version digit and
    // character 19 carries the variant, whose top bits 10 allow only 8, 9, a or b.
    const std::string uuid = id.endpoint.substr(9);
    EXPECT_TRUE(g_uuid_string_is_valid(uuid.c_str()));
    EXPECT_EQ(uuid[14], '5');
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos);
  }
}

TEST(Identity, GivenTextsAreKeptAndScopesEscaped)
{
  identity_options o;
  o.serial = "SN-42";
  o.mac = "02:00:5e:10:00:01";
  o.name = "Gate 3/North";
  o.hardware_id = "PTZ-9";
  o.location = "Lund";
  o.scopes = {"onvif://www.onvif.org/location/building/B"};
  const device_identity id = make_identity(o, place(1, 2), true);
  EXPECT_EQ(id.serial, "SN-42");
  EXPECT_EQ(id.mac, "02:00:5e:10:00:01");
  EXPECT_EQ(id.hardware_id, "PTZ-9");
  /* Not a host name: the host name is one of its own. */
  EXPECT_TRUE(g_str_has_prefix(id.hostname.c_str(), "wsptzmd-camera-"));
  std::vector<std::string> scopes;
  for (const device_scope &s : id.scopes)
    scopes.push_back((s.fixed ? "F " : "C ") + s.uri);
  // The order counts as well as the texts: fixed scopes first, then the configurable ones, with
  // those given by the tester last. The slash in the name has to become %2F, or "Gate 3/North"
  // would read as two path segments.
  EXPECT_EQ(scopes, (std::vector<std::string>{
                        "F onvif://www.onvif.org/type/video_encoder",
                        "F onvif://www.onvif.org/type/ptz",
                        "F onvif://www.onvif.org/Profile/Streaming",
                        "F onvif://www.onvif.org/hardware/PTZ-9",
                        "C onvif://www.onvif.org/name/Gate%203%2FNorth",
                        "C onvif://www.onvif.org/location/Lund",
                        "C onvif://www.onvif.org/location/building/B",
                    }));
}

TEST(Identity, MacTexts)
{
  struct mac_case {
    const char *text, *mac; /* null: refused */
  };
  const mac_case cases[] = {
      {"02:00:5E:10:00:01", "02:00:5e:10:00:01"},
      {"00-1a-2b-3c-4d-5e", "00:1a:2b:3c:4d:5e"},
      {"01:00:5e:00:00:01", nullptr}, /* a group address */
      {"00:00:00:00:00:00", nullptr},
      {"02:00:5e:10:00", nullptr},
      {"02:00:5e:10:00:0g", nullptr},
      {"02:00-5e:10:00:01", nullptr},
      {"02:00:5e:10:00:01:", nullptr},
      {"", nullptr},
  };
  for (const mac_case &c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text must leave the caller's string alone, so it starts with a value that no parse
    // could produce.
    std::string mac = "untouched";
    EXPECT_EQ(parse_mac(c.text, &mac), c.mac != nullptr);
    EXPECT_EQ(mac, c.mac ? c.mac : "untouched");
  }
}

} // namespace
