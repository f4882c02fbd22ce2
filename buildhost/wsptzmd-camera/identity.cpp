// SPDX-License-Identifier: MIT
#include "identity.h"

#include <array>

#include "device_state.h"

namespace {

/* The name space of the endpoints' name-based UUIDs: one of our own. */
constexpr std::array<guint8, 16> ENDPOINT_NAMESPACE = {
    0x5b, 0x0e, 0x2c, 0x61, 0x8f, 0x3a, 0x4d, 0x27, 0x9c, 0x52, 0x17, 0xe4, 0xa0, 0x6d, 0x33, 0xb8};

using digest = std::array<guint8, 20>;

/* SHA-1 of the name space and `text`: RFC 4122's name-based UUID input. */
digest sha1_of(const std::string &text)
{
  // SHA-1 gives 20 bytes, as many as the digest holds; length tells GLib the room and comes back
  // as the bytes written.
  digest out{};
  g_autoptr(GChecksum) sum = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sum, ENDPOINT_NAMESPACE.data(), ENDPOINT_NAMESPACE.size());
  g_checksum_update(sum, reinterpret_cast<const guchar *>(text.data()),
                    static_cast<gssize>(text.size()));
  gsize length = out.size();
  g_checksum_get_digest(sum, out.data(), &length);
  return out;
}

/* Every choice that makes this camera the one it is, each field named so
 * that no two sets of options run together into one text. */
std::string instance_text(const identity_options &o, const identity_place &place, bool video)
{
  // The text is hashed, so any change to a field's label, order or line form gives every camera a
  // new endpoint and new derived values. The options go in as given, not with their defaults
  // filled in, so a new default firmware version leaves the identity alone.
  std::string text;
  const std::pair<const char *, const std::string *> fields[] = {
      {"serial", &o.serial},
      {"mac", &o.mac},
      {"name", &o.name},
      {"manufacturer", &o.manufacturer},
      {"model", &o.model},
      {"firmware", &o.firmware},
      {"hardware", &o.hardware_id},
      {"location", &o.location},
      {"address", &place.address},
  };
  for (const auto &field : fields)
    text += std::string(field.first) + "=" + *field.second + "\n";
  // Scopes are hashed in the order given, so the same scopes in another order make another camera.
  for (const std::string &scope : o.scopes)
    text += "scope=" + scope + "\n";
  text += "http=" + std::to_string(place.http_port) + "\nrtsp=" + std::to_string(place.rtsp_port) +
          "\nvideo=" + (video ? "1" : "0") + "\n";
  return text;
}

// The format must print exactly two digits, "%02x" or "%02X", as the buffer holds two characters
// and the terminator.
std::string hex(const guint8 *bytes, std::size_t count, const char *format)
{
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < count; ++i) {
    g_snprintf(two, sizeof two, format, bytes[i]);
    out += two;
  }
  return out;
}

/* Version 5, variant of RFC 4122. */
std::string endpoint_of(digest d)
{
  // The high bits are replaced and the rest kept: 0xab in byte 6 becomes 0x5b, and 0xff in byte 8
  // becomes 0xbf. The digest came by value, so the caller's copy keeps its bytes for the serial
  // number and the MAC.
  d[6] = static_cast<guint8>((d[6] & 0x0f) | 0x50);
  d[8] = static_cast<guint8>((d[8] & 0x3f) | 0x80);
  return "urn:uuid:" + hex(&d[0], 4, "%02x") + "-" + hex(&d[4], 2, "%02x") + "-" +
         hex(&d[6], 2, "%02x") + "-" + hex(&d[8], 2, "%02x") + "-" + hex(&d[10], 6, "%02x");
}

/* Locally administered and unicast: no maker's address is taken. */
std::string mac_of(const digest &d)
{
  std::string mac;
  for (int i = 0; i < 6; ++i) {
    // Bytes 14 to 19, the digest's last six, which neither the serial number nor the name suffix
    // uses.
    guint8 octet = d[static_cast<std::size_t>(14 + i)];
    // Clears the group bit and sets the local one in the first octet only: 0xff becomes 0xfe, 0x01
    // becomes 0x02.
    if (i == 0)
      octet = static_cast<guint8>((octet & 0xfc) | 0x02);
    mac += (i ? ":" : "") + hex(&octet, 1, "%02x");
  }
  return mac;
}

std::string given_or(const std::string &given, const std::string &otherwise)
{
  return given.empty() ? otherwise : given;
}

// The flag is true for scopes that follow from what the camera is, and false for the name, the
// location and those given as options. The location is left out when empty, while the name always
// has a value by now.
std::vector<device_scope> scopes_of(const device_identity &id, const identity_options &o,
                                    bool video)
{
  std::vector<device_scope> scopes;
  if (video)
    scopes.push_back({"onvif://www.onvif.org/type/video_encoder", true});
  scopes.push_back({"onvif://www.onvif.org/type/ptz", true});
  scopes.push_back({"onvif://www.onvif.org/Profile/Streaming", true});
  scopes.push_back({onvif_scope("hardware", id.hardware_id), true});
  scopes.push_back({onvif_scope("name", id.name), false});
  if (!id.location.empty())
    scopes.push_back({onvif_scope("location", id.location), false});
  for (const std::string &scope : o.scopes)
    scopes.push_back({scope, false});
  return scopes;
}

} // namespace

// Six pairs of digits and five separators make 17 characters, with separators at positions 2, 5,
// 8, 11 and 14, where i % 3 is 2. The first one sets which is used, so a mix of ':' and '-' fails.
// *mac is written only on success.
bool parse_mac(const std::string &text, std::string *mac)
{
  if (text.size() != 17)
    return false;
  const char separator = text[2];
  if (separator != ':' && separator != '-')
    return false;
  std::string out;
  bool zero = true;
  for (std::size_t i = 0; i < 17; ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != separator)
        return false;
      out += ':';
    } else if (g_ascii_isxdigit(c)) {
      out += g_ascii_tolower(c);
      zero = zero && c == '0';
    } else {
      return false;
    }
  }
  /* The group bit: a multicast address names no interface. */
  if (zero || (g_ascii_xdigit_value(out[1]) & 1))
    return false;
  *mac = out;
  return true;
}

device_identity make_identity(const identity_options &o, const identity_place &place, bool video)
{
  // One digest feeds every derived value, so they change together and stay the same between runs
  // with equal input.
  const digest d = sha1_of(instance_text(o, place, video));
  device_identity id;
  id.serial = given_or(o.serial, hex(&d[8], 6, "%02X"));
  // Bytes 11 to 13 are also the last three of the default serial number, so a default name ends in
  // that number's last six digits, in lower case.
  const std::string suffix = hex(&d[11], 3, "%02x");
  id.manufacturer = given_or(o.manufacturer, "wsptzmd");
  id.model = given_or(o.model, "wsptzmd-camera");
  id.firmware = given_or(o.firmware, WSPTZMD_VERSION);
  id.hardware_id = given_or(o.hardware_id, "wsptzmd-simulated-head");
  id.mac = given_or(o.mac, mac_of(d));
  id.endpoint = endpoint_of(d);
  id.name = given_or(o.name, "wsptzmd-camera-" + suffix);
  id.location = o.location;
  id.address = place.address;
  // A name may hold spaces or other characters a host name cannot; the host name then falls back
  // to the derived one while the name itself is kept.
  id.hostname = valid_hostname(id.name) ? id.name : "wsptzmd-camera-" + suffix;
  id.scopes = scopes_of(id, o, video);
  return id;
}
