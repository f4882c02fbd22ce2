// SPDX-License-Identifier: MIT
/* What the three services share: one call, its outcome, the operation
 * tables and the names of the device's one profile and its parts. */
#ifndef WSPTZMD_ONVIF_SERVICES_H
#define WSPTZMD_ONVIF_SERVICES_H

#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <libxml/tree.h>

#include "onvif_backend.h"
#include "soap_message.h"

namespace onvif {

struct call {
  onvif_backend &backend;
  const xmlNode *request; /* the operation's element */
  std::string host;       /* how the client reached us, checked; empty: unknown */
  gint64 now_us;
};

struct outcome {
  std::string body; /* the response element */
  std::optional<soap_fault> fault;
};

inline outcome answer(std::string body)
{
  return {std::move(body), std::nullopt};
}
inline outcome fail(soap_fault fault)
{
  return {std::string(), std::move(fault)};
}
outcome invalid_arg(const char *subcode2, const char *reason);

using handler = outcome (*)(const call &);
struct operation {
  const char *name;
  handler run;
  bool anyone; /* callable without authentication */
};

/* The operation of a service by its element's local name; null if the
 * service does not offer it. */
const operation *device_operation(const char *name);
const operation *media_operation(const char *name);
const operation *ptz_operation(const char *name);

/* The address of a service, "http://HOST/onvif/NAME_service", and of
 * another path the server answers on the same port. */
std::string service_address(const call &c, const char *name);
std::string server_address(const call &c, const char *path);

/* The one profile and its parts. */
constexpr const char *PROFILE_TOKEN = "Profile1";
constexpr const char *VIDEO_SOURCE_TOKEN = "VideoSource1";
constexpr const char *VIDEO_SOURCE_CONFIGURATION_TOKEN = "VideoSourceConfiguration1";
constexpr const char *VIDEO_ENCODER_CONFIGURATION_TOKEN = "VideoEncoderConfiguration1";
constexpr const char *PTZ_CONFIGURATION_TOKEN = "PTZConfiguration1";
constexpr const char *PTZ_NODE_TOKEN = "PTZNode1";
constexpr const char *METADATA_CONFIGURATION_TOKEN = "MetadataConfiguration1";

/* The video the profile describes, when it has video. */
constexpr int VIDEO_WIDTH = 1280, VIDEO_HEIGHT = 720, VIDEO_FRAMERATE = 25;

/* The tt: elements that media and PTZ both write. */
std::string ptz_configuration_xml(const call &c, const char *element);
std::string metadata_configuration_xml(const call &c, const char *element);

/* The services' capabilities as the element `element` ("trt:Capabilities");
 * `snapshot`: GetSnapshotUri gives stills. */
std::string media_service_capabilities(const char *element, bool snapshot);
std::string ptz_service_capabilities(const char *element);

/* The device's scopes, as GetScopes lists them. */
std::vector<std::string> device_scopes();

/* The text of a child of the request ("" when absent). */
std::string request_text(const call &c, const char *name);

} // namespace onvif

#endif
