// SPDX-License-Identifier: MIT
/*
 * WS-Discovery's messages (the 2005/04 version ONVIF uses, SOAP 1.2 over
 * UDP): the Probe and Resolve a camera answers, read from one datagram,
 * and the Hello, Bye, ProbeMatches and ResolveMatches it sends.
 */
#ifndef WSPTZMD_CAMERA_DISCOVERY_MESSAGE_H
#define WSPTZMD_CAMERA_DISCOVERY_MESSAGE_H

#include <string>
#include <vector>

#include <glib.h>

/* What the camera is to discovery. */
struct discovery_identity {
  std::string endpoint; /* "urn:uuid:..." */
  std::vector<std::string> scopes;
  std::string xaddrs; /* the device service URL */
  guint metadata_version = 1;
};

/* The app sequence every message carries: one instance a run, its
 * messages numbered from 1. */
struct app_sequence {
  guint64 instance_id = 0;
  guint64 message_number = 0; /* of the last message sent */
};

/* A type as a Probe names it; an empty namespace when its prefix was not
 * declared, which clients do, and then the local name alone must match. */
struct qualified_name {
  std::string ns, local;
};

struct discovery_request {
  enum class kind { probe, resolve } what = kind::probe;
  std::string message_id;
  std::vector<qualified_name> types; /* Probe */
  std::vector<std::string> scopes;   /* Probe */
  std::string match_by;              /* Probe; empty: rfc3986 */
  std::string address;               /* Resolve: the endpoint asked for */
};

/* Reads one datagram (parsed without the network, DTDs or entities); false
 * for anything but a well-formed Probe or Resolve with a MessageID, the
 * discovery's own answers and announcements among them. */
bool read_discovery_request(const char *data, gsize length, discovery_request *request);

/* Whether the camera is what the request asks for. */
bool discovery_request_matches(const discovery_request &request,
                               const discovery_identity &identity);

/* The messages, each numbered next in `sequence`. */
std::string hello_message(const discovery_identity &identity, app_sequence *sequence);
std::string bye_message(const discovery_identity &identity, app_sequence *sequence);
/* ProbeMatches or ResolveMatches, as the request was; related to it. */
std::string matches_message(const discovery_request &request, const discovery_identity &identity,
                            app_sequence *sequence);

#endif
