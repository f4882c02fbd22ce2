// SPDX-License-Identifier: MIT
/* What the services share: one call, its outcome, the operation
 * tables and the names of the device's one profile and its parts. */
#ifndef WSPTZMD_ONVIF_SERVICES_H
#define WSPTZMD_ONVIF_SERVICES_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <libxml/tree.h>

#include "event_hub.h"
#include "onvif_backend.h"
#include "soap_message.h"

namespace onvif {

struct call {
  onvif_backend &backend;
  const xmlNode *request; /* the operation's element */
  std::string host;       /* how the client reached us, checked; empty: unknown */
  gint64 now_us;
  std::string path = "";           /* of the HTTP request */
  const xmlNode *header = nullptr; /* the SOAP header, may be null */
  event_hub *events = nullptr;     /* the backend's; null: no events service */
};

struct outcome;

/* An answer that comes later (a pull that waits for events): the server
 * calls start() on its main context, where `done` gets the outcome; or
 * cancel() when the client has gone, and then `done` is not called. */
class deferred_outcome {
public:
  virtual ~deferred_outcome() = default;
  virtual void start(std::function<void(outcome)> done) = 0;
  virtual void cancel() = 0;
  virtual guint wait_ms() const = 0; /* the longest wait */
};

struct outcome {
  std::string body; /* the response element */
  std::optional<soap_fault> fault;
  std::shared_ptr<deferred_outcome> later; /* set: neither body nor fault yet */
};

inline outcome answer(std::string body)
{
  return {std::move(body), std::nullopt, nullptr};
}
inline outcome fail(soap_fault fault)
{
  return {std::string(), std::move(fault), nullptr};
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
const operation *event_operation(const char *name);        /* tev: */
const operation *subscription_operation(const char *name); /* wsnt: Renew, Unsubscribe */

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

/* The tt: elements that media and PTZ both write. */
std::string ptz_configuration_xml(const call &c, const char *element);
std::string metadata_configuration_xml(const call &c, const char *element);

/* The services' capabilities as the element `element` ("trt:Capabilities");
 * `snapshot`: GetSnapshotUri gives stills. */
std::string media_service_capabilities(const char *element, bool snapshot);
std::string ptz_service_capabilities(const char *element);
std::string event_service_capabilities(const char *element, const call &c);

/* The text of a child of the request ("" when absent), and the texts of
 * every child of that name, in order. */
std::string request_text(const call &c, const char *name);
std::vector<std::string> request_texts(const call &c, const char *name);

} // namespace onvif

#endif
