// SPDX-License-Identifier: MIT
/* What the hub's two files share: a subscription, a waiting pull. */
#ifndef WSPTZMD_ONVIF_EVENT_HUB_PARTS_H
#define WSPTZMD_ONVIF_EVENT_HUB_PARTS_H

#include "attached_source.h"
#include "event_hub.h"

namespace onvif {

struct event_hub::subscription {
  topic_filter filter;
  gint64 termination_us = 0;
  std::deque<std::shared_ptr<const std::string>> queue;
  guint waiter = 0; /* the pull that waits on it, 0: none */
};

/* A pull that waits, on the context of the thread that asked. */
struct event_hub::pending {
  pending(event_hub *h, guint w, guint s, guint l, gint64 t, pull_done d)
      : hub(h), waiter(w), id(s), limit(l), timeout_us(t), done(std::move(d))
  {
  }
  ~pending()
  {
    wsptzmd_host::clear_source(&timer);
    wsptzmd_host::clear_source(&wake);
    g_main_context_unref(context);
  }
  pending(const pending &) = delete;
  pending &operator=(const pending &) = delete;

  event_hub *hub;
  guint waiter, id, limit;
  gint64 timeout_us;
  pull_done done;
  GMainContext *context = g_main_context_ref_thread_default();
  GSource *timer = nullptr;
  GSource *wake = nullptr; /* a message came, or the subscription ended */
};

} // namespace onvif

#endif
