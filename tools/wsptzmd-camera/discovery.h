// SPDX-License-Identifier: MIT
/*
 * The camera's WS-Discovery on GLib's main context: Hello once it serves,
 * Bye when it stops, and ProbeMatches or ResolveMatches for the Probes and
 * Resolves that ask for it, multicast on 239.255.255.250:3702 of the
 * interface of the address it listens on, or unicast to that address.
 * IPv4 only.
 */
#ifndef WSPTZMD_CAMERA_DISCOVERY_H
#define WSPTZMD_CAMERA_DISCOVERY_H

#include <memory>
#include <string>
#include <vector>

#include <glib.h>

struct discovery_settings {
  std::string address; /* numeric IPv4, the services' own; 0.0.0.0: every interface */
  guint http_port = 0; /* the services' port, for the XAddrs */
  std::string device_path = "/onvif/device_service";
  std::string endpoint; /* "urn:uuid:..." */
  std::vector<std::string> scopes;
  guint port = 3702; /* WS-Discovery's; another only for a test of our own */
};

/* An endpoint address that stays the same for the same camera: a
 * name-based UUID of the address, port and group it serves. */
std::string derived_endpoint(const std::string &address, guint http_port, guint32 group);

class discovery_service {
public:
  explicit discovery_service(discovery_settings settings);
  ~discovery_service(); /* stops, saying Bye */
  discovery_service(const discovery_service &) = delete;
  discovery_service &operator=(const discovery_service &) = delete;

  /* Opens the sockets and says Hello; false after reporting why in one
   * line (the camera then serves without discovery). */
  bool start();
  /* Says Bye and closes the sockets; again is nothing. */
  void stop();

  struct state;

private:
  std::unique_ptr<state> self;
};

#endif
