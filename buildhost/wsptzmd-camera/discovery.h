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

#include "device_state.h"

struct discovery_settings {
  std::string address; /* numeric IPv4, the services' own; 0.0.0.0: every interface */
  guint http_port = 0; /* the services' port, for the XAddrs */
  std::string device_path = "/onvif/device_service";
  /* Whose endpoint and scopes are announced, read at every message, since
   * clients set scopes; must outlive the service. */
  const device_state *device = nullptr;
  guint port = 3702; /* WS-Discovery's; another only for a test of our own */
};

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
