// SPDX-License-Identifier: MIT
#include "event_hub.h"

#include <algorithm>

#include "event_hub_parts.h"

namespace onvif {

namespace {

// Delivers published events to subscriptions, each of which has its own queue that a client
// empties by pulling. publish renders a message once and shares the text among the matching
// queues. For property topics it also keeps the latest state, from which new subscriptions and
// synchronize requests are served. Methods ending in _locked expect the caller to hold the lock,
// which the others take themselves where they touch shared state. A subscription is dead once its
// termination time is reached, even if the sweep has not erased it yet.
std::shared_ptr<const std::string> rendered(const event_message &message)
{
  return std::make_shared<const std::string>(notification_xml(message));
}

// Order counts: the same items in another order are different. Giving both ends lets lists of
// unequal length compare as unequal without reading past the shorter one.
bool same_items(const std::vector<event_item> &a, const std::vector<event_item> &b)
{
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const event_item &x, const event_item &y) {
                      return x.name == y.name && x.value == y.value;
                    });
}

} // namespace

event_hub::event_hub(const event_limits &limits)
    : bounds(limits), context(g_main_context_ref_thread_default())
{
  // The sweep runs once a second in the thread-default context of the thread that builds the hub,
  // and is handed a bare pointer to the hub.
  sweeper = g_timeout_source_new_seconds(1);
  g_source_set_callback(sweeper, sweep, this, nullptr);
  g_source_attach(sweeper, context);
}

event_hub::~event_hub()
{
  // The sweeper goes first because its callback uses this object, and the context reference is
  // given up last.
  wsptzmd_host::clear_source(&sweeper);
  pulls.clear();
  g_main_context_unref(context);
}

void event_hub::publish(event_topic topic, std::vector<event_item> source,
                        std::vector<event_item> data, gint64 now_us)
{
  std::lock_guard<std::mutex> guard(lock);
  event_message message{topic, now_us, nullptr, std::move(source), std::move(data)};
  // A property is published only when it changes: a repeat of the held source and data returns
  // before anything is queued.
  if (is_property(topic)) {
    const auto held = properties.find(static_cast<int>(topic));
    if (held != properties.end() && same_items(held->second.source, message.source) &&
        same_items(held->second.data, message.data))
      return;
    message.operation = held == properties.end() ? "Initialized" : "Changed";
    // The stored copy says Initialized whatever was sent now, because it is later sent as a
    // starting state. One state is held for each topic, so a new source replaces the old one.
    event_message state = message;
    state.operation = "Initialized";
    properties[static_cast<int>(topic)] = std::move(state);
  }
  const auto text = rendered(message);
  for (auto &entry : subscriptions)
    if (entry.second.termination_us > now_us && entry.second.filter.matches(topic))
      queue_locked(entry.second, text);
}

void event_hub::queue_locked(subscription &s, const std::shared_ptr<const std::string> &message)
{
  /* A client that stops pulling loses its oldest messages, not the
   * camera its memory. */
  if (s.queue.size() >= bounds.queue_length)
    s.queue.pop_front();
  // The message goes in before the wake, so that the waiting pull finds it.
  s.queue.push_back(message);
  if (s.waiter)
    wake_locked(s);
}

void event_hub::initial_state_locked(subscription &s, gint64 now_us)
{
  for (const auto &entry : properties) {
    if (!s.filter.matches(entry.second.topic))
      continue;
    // The copy is stamped with the time of sending, not with the time the property last changed.
    event_message now = entry.second;
    now.utc_us = now_us;
    queue_locked(s, rendered(now));
  }
}

event_hub::result event_hub::subscribe(const topic_filter &filter, bool changed_only,
                                       gint64 termination_us, gint64 now_us, guint *id)
{
  // expire takes the lock itself and the mutex is not recursive, so it must run before the guard.
  // Running it first keeps dead subscriptions from using up the room.
  expire(now_us);
  std::lock_guard<std::mutex> guard(lock);
  if (subscriptions.size() >= bounds.max_subscriptions)
    return result::no_room;
  // The end must lie after now and at most max_termination_us ahead; exactly that far is accepted.
  // id is written only after both refusals are past.
  if (termination_us <= now_us || termination_us - now_us > bounds.max_termination_us)
    return result::unacceptable_time;
  *id = next_id++;
  subscription &s = subscriptions[*id];
  s.filter = filter;
  s.termination_us = termination_us;
  if (!changed_only)
    initial_state_locked(s, now_us);
  return result::ok;
}

event_hub::result event_hub::renew(guint id, gint64 termination_us, gint64 now_us)
{
  std::lock_guard<std::mutex> guard(lock);
  const auto s = subscriptions.find(id);
  // A lapsed subscription cannot be revived, even while its entry still waits for the sweep.
  if (s == subscriptions.end() || s->second.termination_us <= now_us)
    return result::unknown;
  if (termination_us <= now_us || termination_us - now_us > bounds.max_termination_us)
    return result::unacceptable_time;
  s->second.termination_us = termination_us;
  return result::ok;
}

event_hub::result event_hub::unsubscribe(guint id, gint64 now_us)
{
  std::lock_guard<std::mutex> guard(lock);
  const auto s = subscriptions.find(id);
  if (s == subscriptions.end() || s->second.termination_us <= now_us)
    return result::unknown;
  // The waiting pull is woken while the subscription still exists; after the erase the reference
  // would dangle.
  if (s->second.waiter)
    wake_locked(s->second);
  subscriptions.erase(s);
  return result::ok;
}

event_hub::result event_hub::synchronize(guint id, gint64 now_us)
{
  std::lock_guard<std::mutex> guard(lock);
  // An id of 0 stands for every live subscription and succeeds even if there are none.
  if (!id) {
    for (auto &entry : subscriptions)
      if (entry.second.termination_us > now_us)
        initial_state_locked(entry.second, now_us);
    return result::ok;
  }
  const auto s = subscriptions.find(id);
  if (s == subscriptions.end() || s->second.termination_us <= now_us)
    return result::unknown;
  initial_state_locked(s->second, now_us);
  return result::ok;
}

// Returns 0 for a subscription that is unknown or has lapsed.
gint64 event_hub::termination(guint id, gint64 now_us)
{
  std::lock_guard<std::mutex> guard(lock);
  const auto s = subscriptions.find(id);
  return s == subscriptions.end() || s->second.termination_us <= now_us ? 0
                                                                        : s->second.termination_us;
}

event_hub::result event_hub::take(guint id, guint limit, gint64 timeout_us, gint64 now_us,
                                  pulled *out)
{
  std::lock_guard<std::mutex> guard(lock);
  const auto found = subscriptions.find(id);
  if (found == subscriptions.end() || found->second.termination_us <= now_us)
    return result::unknown;
  subscription &s = found->second;
  // Only one pull may wait on a subscription; a second gets busy and takes nothing from the queue.
  if (s.waiter)
    return result::busy;
  take_locked(s, limit, timeout_us, now_us, out);
  return result::ok;
}

// The end time is only ever moved later: with an end at 100 s, a pull at 95 s with a 10 s timeout
// moves it to 105 s, while a 2 s timeout leaves it at 100 s.
void event_hub::take_locked(subscription &s, guint limit, gint64 timeout_us, gint64 now_us,
                            pulled *out)
{
  /* A pull keeps its subscription alive for its timeout after it. */
  s.termination_us = std::max(s.termination_us, now_us + timeout_us);
  // The smallest of three bounds wins: a limit of 10 with 3 messages queued takes 3, and an empty
  // queue gives an empty list.
  const std::size_t count =
      std::min<std::size_t>(std::min(limit, bounds.max_message_limit), s.queue.size());
  const auto end = s.queue.begin() + static_cast<std::ptrdiff_t>(count);
  out->messages.assign(s.queue.begin(), end);
  s.queue.erase(s.queue.begin(), end);
  out->termination_us = s.termination_us;
}

gboolean event_hub::sweep(gpointer data)
{
  // The times given to the other methods must also be microseconds since 1970, as this one is, or
  // subscriptions would lapse at the wrong moment.
  static_cast<event_hub *>(data)->expire(g_get_real_time());
  return G_SOURCE_CONTINUE;
}

void event_hub::expire(gint64 now_us)
{
  std::lock_guard<std::mutex> guard(lock);
  // erase returns the next entry, so the iterator moves on by itself only when nothing was erased.
  for (auto s = subscriptions.begin(); s != subscriptions.end();) {
    /* A subscription a pull waits on lives at least until the pull ends. */
    if (s->second.termination_us <= now_us && !s->second.waiter)
      s = subscriptions.erase(s);
    else
      ++s;
  }
}

// Counts entries as held, including lapsed ones that the sweep has not reached.
guint event_hub::subscription_count()
{
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<guint>(subscriptions.size());
}

} // namespace onvif
