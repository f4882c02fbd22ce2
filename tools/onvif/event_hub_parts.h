// SPDX-License-Identifier: MIT
/* What the hub's two files share: a subscription, a waiting pull. */
#ifndef WSPTZMD_ONVIF_EVENT_HUB_PARTS_H
#define WSPTZMD_ONVIF_EVENT_HUB_PARTS_H

#include "event_hub.h"

namespace onvif {

struct event_hub::subscription {
  topic_filter filter;
  gint64 termination_us = 0;
  std::deque<std::shared_ptr<const std::string>> queue;
  guint waiter = 0; /* the pull that waits on it, 0: none */
};

struct event_hub::pending {
  event_hub *hub;
  guint waiter, id, limit;
  gint64 timeout_us;
  pull_done done;
  GSource *timer = nullptr;
};

namespace detail {

/* Destroys and releases *source, if any, and clears it. */
void destroy_source(GSource **source);

} // namespace detail

} // namespace onvif

#endif
