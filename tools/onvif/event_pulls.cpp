// SPDX-License-Identifier: MIT
/* The hub's waiting pulls: each waits on the hub's context for a message
 * or its timeout, and is answered there. */
#include <algorithm>

#include "event_hub.h"
#include "event_hub_parts.h"

namespace onvif {

// Holds pulls that found no message, and answers them on the hub's GLib context. wait() registers
// a pull with its timer; a message wakes it through one idle source, whose deliver() passes the
// waiting ids to finish(), and the timer reaches finish() through timed_out(). Whichever of
// finish() and cancel() first takes the pull out of the map owns it, so the done callback runs at
// most once. The map, the subscriptions and the idle source are shared under the hub's lock, which
// is released before a callback runs.
void detail::destroy_source(GSource **source)
{
  if (*source) {
    g_source_destroy(*source);
    g_source_unref(*source);
    *source = nullptr;
  }
}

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
  // A waiting pull keeps its subscription alive at least until its own timeout; max() means a
  // later termination is never shortened.
  s.termination_us = std::max(s.termination_us, now_us + timeout_us);
  auto p = std::make_unique<pending>(
      pending{this, next_waiter++, id, limit, timeout_us, std::move(done)});
  p->timer = g_timeout_source_new(static_cast<guint>(timeout_us / 1000));
  g_source_set_callback(p->timer, timed_out, p.get(), nullptr);
  g_source_attach(p->timer, context);
  s.waiter = p->waiter;
  *waiter = p->waiter;
  // Messages may have been queued since the caller last looked. They are delivered through the
  // idle source, because finish() takes the lock held here.
  if (!s.queue.empty())
    wake_locked();
  pulls[p->waiter] = std::move(p);
  return result::ok;
}

void event_hub::cancel(guint waiter)
{
  // Declared outside the locked block, so the callback and what it captured are destroyed after
  // the lock is released.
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
  detail::destroy_source(&p->timer);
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
    const gint64 now_us = g_get_real_time();
    const auto s = subscriptions.find(found->second->id);
    if (s == subscriptions.end()) {
      outcome = result::unknown;
    } else if (!timeout && s->second.queue.empty()) {
      // The pull stays in the map with its timer running, so a later wake or the timeout still
      // answers it.
      return; /* woken for another subscription */
    } else {
      s->second.waiter = 0;
    }
    p = std::move(found->second);
    pulls.erase(found);
    if (outcome == result::ok) {
      subscription &sub = s->second;
      sub.termination_us = std::max(sub.termination_us, now_us + p->timeout_us);
      const std::size_t count =
          std::min<std::size_t>(std::min(p->limit, bounds.max_message_limit), sub.queue.size());
      out.messages.assign(sub.queue.begin(),
                          sub.queue.begin() + static_cast<std::ptrdiff_t>(count));
      sub.queue.erase(sub.queue.begin(), sub.queue.begin() + static_cast<std::ptrdiff_t>(count));
      out.termination_us = sub.termination_us;
    }
  }
  detail::destroy_source(&p->timer);
  p->done(outcome, std::move(out));
}

void event_hub::wake_locked()
{
  if (wake)
    return;
  wake = g_idle_source_new();
  g_source_set_callback(wake, deliver, this, nullptr);
  g_source_attach(wake, context);
}

gboolean event_hub::deliver(gpointer data)
{
  auto *hub = static_cast<event_hub *>(data);
  std::vector<guint> ready;
  {
    std::lock_guard<std::mutex> guard(hub->lock);
    // Clearing wake before the ids are collected lets a message queued from now on schedule a new
    // source.
    g_source_unref(hub->wake);
    hub->wake = nullptr;
    for (const auto &entry : hub->pulls)
      ready.push_back(entry.first);
  }
  // finish() takes the lock and erases from the map, hence the copied ids; one that is gone by now
  // is ignored.
  for (const guint waiter : ready)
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
