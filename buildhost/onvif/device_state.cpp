// SPDX-License-Identifier: MIT
#include "device_state.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <arpa/inet.h>

namespace {

// Keeps the identity, scopes, NTP servers and clock of the device behind one mutex, and holds the
// checks for host names, scope URIs and numeric addresses. Readers get copies made under the lock
// and can use them freely afterwards. Each call locks for itself, so a read followed by a write is
// two separate steps, between which another thread may change the state. The scope changes depend
// on fixed scopes standing before configurable ones.
bool valid_label(const std::string &label)
{
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return g_ascii_isalnum(c) || c == '-'; });
}

// Finds where the configurable scopes start, or the end if there are none. It is right only while
// the fixed scopes come first.
std::vector<device_scope>::iterator configurable_begin(std::vector<device_scope> &scopes)
{
  return std::find_if(scopes.begin(), scopes.end(), [](const device_scope &s) { return !s.fixed; });
}

std::size_t fixed_count(const std::vector<device_scope> &scopes)
{
  return static_cast<std::size_t>(
      std::count_if(scopes.begin(), scopes.end(), [](const device_scope &s) { return s.fixed; }));
}

// Compares URIs byte for byte, so a difference in case makes another scope.
bool has_scope(const std::vector<device_scope> &scopes, const std::string &uri)
{
  return std::any_of(scopes.begin(), scopes.end(),
                     [&](const device_scope &s) { return s.uri == uri; });
}

} // namespace

bool valid_hostname(const std::string &name)
{
  if (name.empty() || name.size() > 253)
    return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    // Without a further dot the length is far too large and substr cuts it to what is left:
    // "cam.local" gives "cam", then "local".
    if (!valid_label(name.substr(start, dot - start)))
      return false;
    if (dot == std::string::npos)
      return true;
    // After a trailing dot start equals the size, the next label is empty and the name is refused.
    start = dot + 1;
  }
}

bool valid_scope_uri(const std::string &uri)
{
  if (uri.empty() || uri.size() > 256)
    return false;
  for (const char c : uri)
    if (g_ascii_isspace(c) || g_ascii_iscntrl(c))
      return false;
  // GLib accepts only an absolute URI here, so text without a scheme, such as "a/b", fails.
  return g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// Text that is no numeric address of either family leaves all four flags false.
ip_address_facts ip_address_of(const std::string &address)
{
  ip_address_facts facts;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    const guint32 host = ntohl(v4.s_addr);
    facts.ipv4 = true;
    facts.loopback = (host >> 24) == 127;
    facts.wildcard = host == 0;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    facts.ipv6 = true;
    facts.loopback = std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    facts.wildcard = std::memcmp(&v6, &in6addr_any, sizeof v6) == 0;
  }
  return facts;
}

std::string onvif_scope(const char *kind, const std::string &value)
{
  // With no extra characters allowed, the slash is escaped too and the value stays one path
  // segment: "Room 1/2" becomes "Room%201%2F2".
  g_autofree char *escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
  return std::string("onvif://www.onvif.org/") + kind + "/" + escaped;
}

device_state::device_state(device_identity identity) : self(std::move(identity)) {}

device_identity device_state::identity() const
{
  std::lock_guard<std::mutex> guard(lock);
  return self;
}

// Replaces everything, host name and scopes included, so the new identity must list its fixed
// scopes first.
void device_state::set_identity(device_identity identity)
{
  std::lock_guard<std::mutex> guard(lock);
  self = std::move(identity);
}

bool device_state::set_hostname(const std::string &name)
{
  if (!valid_hostname(name))
    return false;
  std::lock_guard<std::mutex> guard(lock);
  self.hostname = name;
  return true;
}

scope_change device_state::set_scopes(const std::vector<std::string> &uris)
{
  // The limit applies to the URIs as sent, repeats included, and is tested before any scope is
  // erased.
  if (uris.size() > MAX_CONFIGURABLE_SCOPES)
    return scope_change::too_many;
  std::lock_guard<std::mutex> guard(lock);
  self.scopes.erase(configurable_begin(self.scopes), self.scopes.end());
  // A URI equal to a fixed scope or to an earlier one in the list is skipped without an error.
  for (const std::string &uri : uris)
    if (!has_scope(self.scopes, uri))
      self.scopes.push_back({uri, false});
  return scope_change::done;
}

scope_change device_state::add_scopes(const std::vector<std::string> &uris)
{
  std::lock_guard<std::mutex> guard(lock);
  // The additions go into a copy, so too_many leaves the stored scopes as they were.
  std::vector<device_scope> scopes = self.scopes;
  for (const std::string &uri : uris)
    if (!has_scope(scopes, uri))
      scopes.push_back({uri, false});
  // Only configurable scopes count, after duplicates are dropped: with 30 held, three new URIs
  // make 33 and are refused, but if one of the three is already held the total is 32 and passes.
  if (scopes.size() - fixed_count(scopes) > MAX_CONFIGURABLE_SCOPES)
    return scope_change::too_many;
  self.scopes = std::move(scopes);
  return scope_change::done;
}

scope_change device_state::remove_scopes(const std::vector<std::string> &uris)
{
  std::lock_guard<std::mutex> guard(lock);
  /* All or nothing: a refused request leaves every scope in place. */
  for (const std::string &uri : uris) {
    // Nothing is erased during this loop, so a URI named twice is found both times.
    const auto found = std::find_if(self.scopes.begin(), self.scopes.end(),
                                    [&](const device_scope &s) { return s.uri == uri; });
    if (found == self.scopes.end())
      return scope_change::missing;
    if (found->fixed)
      return scope_change::fixed;
  }
  // Every URI named is now known to be configurable. remove_if keeps the order of the rest, so the
  // fixed scopes still come first.
  self.scopes.erase(std::remove_if(self.scopes.begin(), self.scopes.end(),
                                   [&](const device_scope &s) {
                                     return std::find(uris.begin(), uris.end(), s.uri) !=
                                            uris.end();
                                   }),
                    self.scopes.end());
  return scope_change::done;
}

ntp_settings device_state::ntp() const
{
  std::lock_guard<std::mutex> guard(lock);
  return ntp_servers;
}

void device_state::set_ntp(ntp_settings settings)
{
  std::lock_guard<std::mutex> guard(lock);
  ntp_servers = std::move(settings);
}

clock_settings device_state::clock() const
{
  std::lock_guard<std::mutex> guard(lock);
  return clock_setting;
}

void device_state::set_clock(clock_settings settings)
{
  std::lock_guard<std::mutex> guard(lock);
  clock_setting = std::move(settings);
}

gint64 device_state::now_us(gint64 machine_us) const
{
  std::lock_guard<std::mutex> guard(lock);
  // The offset may be negative, which puts the device behind the machine.
  return machine_us + offset_us;
}

gint64 device_state::clock_offset_us() const
{
  std::lock_guard<std::mutex> guard(lock);
  return offset_us;
}

void device_state::set_clock_offset_us(gint64 offset)
{
  std::lock_guard<std::mutex> guard(lock);
  offset_us = offset;
}
