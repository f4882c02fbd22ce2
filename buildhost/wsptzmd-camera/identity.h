// SPDX-License-Identifier: MIT
/*
 * The camera's identity: what the tester chose, and for the rest a serial
 * number, a locally administered MAC address and a WS-Discovery endpoint
 * of its own, derived from the options and the address and RTSP port the
 * camera listens on, so that cameras started side by side differ and a
 * camera started again with the same options is the same camera.
 */
#ifndef WSPTZMD_CAMERA_IDENTITY_H
#define WSPTZMD_CAMERA_IDENTITY_H

#include <string>
#include <vector>

#include <glib.h>

#include "device_state.h"

/* As given on the command line; an empty text was not given. */
struct identity_options {
  std::string serial, mac, name, manufacturer, model, firmware, hardware_id, location;
  std::vector<std::string> scopes; /* configurable, beside name and location */
};

/* Where the camera listens, which tells one instance from another: no two
 * running cameras share an address and an RTSP port. The services' port
 * is as given, since the identity must be known before they answer. */
struct identity_place {
  std::string address;
  guint http_port = 0; /* as given, 0: a free one */
  guint rtsp_port = 0; /* as bound */
};

/* "aa:bb:cc:dd:ee:ff" (or with '-') of a unicast address other than all
 * zeros, as `*mac` in lower case with ':'. False for anything else. */
bool parse_mac(const std::string &text, std::string *mac);

/* The identity of the camera; `video`: the profile has a video track. */
device_identity make_identity(const identity_options &options, const identity_place &place,
                              bool video);

#endif
