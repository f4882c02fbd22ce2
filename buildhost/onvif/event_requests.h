// SPDX-License-Identifier: MIT
/* What the events service's operations share: WS-BaseNotification's
 * faults, the subscription a request is addressed to, and the operations
 * on a subscription. */
#ifndef WSPTZMD_ONVIF_EVENT_REQUESTS_H
#define WSPTZMD_ONVIF_EVENT_REQUESTS_H

#include <string>

#include "services.h"

namespace onvif {
namespace detail {

constexpr const char *SUBSCRIPTION_PATH = "/onvif/subscription/";

/* A WS-BaseNotification or WS-Resource fault: a receiver fault whose
 * detail is the fault `element` with a timestamp and `extra`. */
outcome notification_fault(const char *element, const call &c, const char *reason,
                           const std::string &extra = "");
outcome unknown_subscription(const call &c);
/* The earliest and latest termination times the camera takes now. */
std::string time_limits_xml(const call &c);

/* The subscription a request is addressed to: its path, or else the
 * WS-Addressing To of its header; 0 for none. */
guint addressed(const call &c);
std::string subscription_address(const call &c, guint id);

outcome pull_messages(const call &c);
outcome renew(const call &c);
outcome unsubscribe(const call &c);
outcome set_synchronization_point(const call &c);

} // namespace detail
} // namespace onvif

#endif
