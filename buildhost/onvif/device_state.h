// SPDX-License-Identifier: MIT
/*
 * Who the device is and what a client that adopts it sets on it: the
 * identity the device service answers from (and discovery announces), the
 * host name, the configurable scopes, the NTP servers, the date-time
 * settings and the device clock as an offset from the machine's. In
 * memory, per process; every call takes the one lock, so the services may
 * run on any thread.
 */
#ifndef WSPTZMD_ONVIF_DEVICE_STATE_H
#define WSPTZMD_ONVIF_DEVICE_STATE_H

#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

struct device_scope {
  std::string uri;
  bool fixed = false; /* a property of the device: no client removes it */
};

/* Plain text all through, so that any part of the camera can read it. */
struct device_identity {
  std::string manufacturer, model, firmware, serial, hardware_id;
  std::string mac;      /* "02:xx:xx:xx:xx:xx", lower case */
  std::string endpoint; /* the WS-Discovery endpoint, "urn:uuid:..." */
  std::string name, location;
  std::string address; /* the numeric address the services listen on */
  std::string hostname;
  std::vector<device_scope> scopes; /* fixed ones first */
};

/* An NTP server as a client names it: Type IPv4, IPv6 or DNS, and the
 * address or name. */
struct network_host {
  std::string type, address;
};

struct ntp_settings {
  bool from_dhcp = false;
  std::vector<network_host> manual;
};

struct clock_settings {
  bool ntp = false; /* DateTimeType NTP rather than Manual */
  bool daylight_savings = false;
  std::string time_zone = "UTC0"; /* POSIX TZ */
};

enum class scope_change { done, too_many, fixed, missing };

/* The most configurable scopes a client may set. */
constexpr std::size_t MAX_CONFIGURABLE_SCOPES = 32;

/* A name that a DNS resolver takes: dot-separated labels of letters,
 * digits and inner hyphens, at most 63 octets a label and 253 in all. */
bool valid_hostname(const std::string &name);

/* An absolute URI of at most 256 octets with no white space, as a scope
 * must be to be matched. */
bool valid_scope_uri(const std::string &uri);

/* What a numeric address is, read without the network. */
struct ip_address_facts {
  bool ipv4 = false, ipv6 = false;
  bool loopback = false, wildcard = false;
};
ip_address_facts ip_address_of(const std::string &address);

/* The standard ONVIF scope "onvif://www.onvif.org/KIND/VALUE", with VALUE
 * percent-encoded. */
std::string onvif_scope(const char *kind, const std::string &value);

class device_state {
public:
  explicit device_state(device_identity identity = {});

  device_identity identity() const;
  void set_identity(device_identity identity);

  /* False, nothing changed, for a name that is not valid_hostname. */
  bool set_hostname(const std::string &name);

  /* The configurable scopes: replaced, added to, or removed (each given
   * URI must be a configurable scope the device has). */
  scope_change set_scopes(const std::vector<std::string> &uris);
  scope_change add_scopes(const std::vector<std::string> &uris);
  scope_change remove_scopes(const std::vector<std::string> &uris);

  ntp_settings ntp() const;
  void set_ntp(ntp_settings settings);

  clock_settings clock() const;
  void set_clock(clock_settings settings);

  /* The device's clock: the machine's (`machine_us`, microseconds since
   * 1970) plus the offset. */
  gint64 now_us(gint64 machine_us) const;
  gint64 clock_offset_us() const;
  void set_clock_offset_us(gint64 offset_us);

private:
  mutable std::mutex lock;
  device_identity self;
  ntp_settings ntp_servers;
  clock_settings clock_setting;
  gint64 offset_us = 0;
};

#endif
