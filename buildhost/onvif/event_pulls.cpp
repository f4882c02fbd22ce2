// SPDX-License-Identifier: MIT
/* The hub's waiting pulls: each waits on the context of the thread that
 * asked for a message or its timeout, and is answered there. */
#include <algorithm>

#include "event_hub.h"
#include "event_hub_parts.h"

namespace onvif {

event_hub::result event_hub::wait(guint id, guint limit, gint64 timeout_us, pull_done done,
                                  guint *waiter)
{
  std::lock_guard<std::mutex> guard(lock);
  const gint64 now_us = g_get_real_time();
  const auto found = subscriptions.find(id);
  if (found == subscriptions.end() || found->second.termination_us <= now_us)
    return result::unknown;
  subscription &s = found->second;
  if (s.waiter)
    return result::busy;
  s.termination_us = std::max(s.termination_us, now_us + timeout_us);
  auto p = std::make_unique<pending>(this, next_waiter++, id, limit, timeout_us, std::move(done));
  p->timer = g_timeout_source_new(static_cast<guint>(timeout_us / 1000));
  g_source_set_callback(p->timer, timed_out, p.get(), nullptr);
  g_source_attach(p->timer, p->context);
  s.waiter = p->waiter;
  *waiter = p->waiter;
  pulls[p->waiter] = std::move(p);
  if (!s.queue.empty())
    wake_locked(s);
  return result::ok;
}

void event_hub::cancel(guint waiter)
{
  std::unique_ptr<pending> p;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = pulls.find(waiter);
    if (found == pulls.end())
      return;
    p = std::move(found->second);
    pulls.erase(found);
    const auto s = subscriptions.find(p->id);
    if (s != subscriptions.end())
      s->second.waiter = 0;
  }
}

void event_hub::finish(guint waiter, bool timeout)
{
  std::unique_ptr<pending> p;
  result outcome = result::ok;
  pulled out;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = pulls.find(waiter);
    if (found == pulls.end())
      return;
    const auto s = subscriptions.find(found->second->id);
    if (s == subscriptions.end()) {
      outcome = result::unknown;
    } else if (!timeout && s->second.queue.empty()) {
      return; /* nothing for it after all */
    } else {
      s->second.waiter = 0;
    }
    p = std::move(found->second);
    pulls.erase(found);
    if (outcome == result::ok)
      take_locked(s->second, p->limit, p->timeout_us, g_get_real_time(), &out);
  }
  wsptzmd_host::clear_source(&p->timer);
  p->done(outcome, std::move(out));
}

void event_hub::wake_locked(const subscription &s)
{
  const auto found = pulls.find(s.waiter);
  if (found == pulls.end() || found->second->wake)
    return;
  pending &p = *found->second;
  p.wake = g_idle_source_new();
  g_source_set_callback(p.wake, deliver, &p, nullptr);
  g_source_attach(p.wake, p.context);
}

gboolean event_hub::deliver(gpointer data)
{
  auto *p = static_cast<pending *>(data);
  event_hub *hub = p->hub;
  const guint waiter = p->waiter;
  {
    std::lock_guard<std::mutex> guard(hub->lock);
    g_source_unref(p->wake);
    p->wake = nullptr;
  }
  hub->finish(waiter, false);
  return G_SOURCE_REMOVE;
}

gboolean event_hub::timed_out(gpointer data)
{
  auto *p = static_cast<pending *>(data);
  p->hub->finish(p->waiter, true);
  return G_SOURCE_REMOVE;
}

} // namespace onvif
