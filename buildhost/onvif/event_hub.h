// SPDX-License-Identifier: MIT
/*
 * The camera's events and the pull-point subscriptions that wait for
 * them. Producers publish from any thread; a property topic keeps its
 * state, so that a new subscription and a synchronisation point get it.
 * Each subscription holds a bounded queue and ends at its termination
 * time unless renewed (a timer on the main context the hub was made on
 * ends it). A pull that finds nothing waits on the thread-default main
 * context of the thread that asked, until an event comes or its time is
 * up, and is answered there.
 *
 * Every member is thread-safe; a waiting pull is cancelled on the thread
 * it waits on.
 */
#ifndef WSPTZMD_ONVIF_EVENT_HUB_H
#define WSPTZMD_ONVIF_EVENT_HUB_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "event_topics.h"

namespace onvif {

struct event_limits {
  guint max_subscriptions = 16;
  guint queue_length = 100;                           /* the oldest message goes first */
  gint64 max_termination_us = 24 * G_TIME_SPAN_HOUR;  /* from now */
  gint64 default_termination_us = G_TIME_SPAN_MINUTE; /* when the client names none */
  gint64 max_pull_timeout_us = 2 * G_TIME_SPAN_MINUTE;
  guint max_message_limit = 100;
};

class event_hub {
public:
  /* Expires subscriptions on the thread-default main context of the
   * caller. */
  explicit event_hub(const event_limits &limits = {});
  ~event_hub();
  event_hub(const event_hub &) = delete;
  event_hub &operator=(const event_hub &) = delete;

  const event_limits &limits() const { return bounds; }

  /* An event now. For a property topic the data is its new state: a
   * state equal to the one held raises nothing. */
  void publish(event_topic topic, std::vector<event_item> source, std::vector<event_item> data,
               gint64 now_us);

  enum class result { ok, unknown, no_room, unacceptable_time, busy };

  /* A new subscription, with the current state of every property topic
   * it takes unless `changed_only`. */
  result subscribe(const topic_filter &filter, bool changed_only, gint64 termination_us,
                   gint64 now_us, guint *id);
  result renew(guint id, gint64 termination_us, gint64 now_us);
  result unsubscribe(guint id, gint64 now_us);
  /* The state of every property topic into the subscription, or into
   * every subscription for id 0. */
  result synchronize(guint id, gint64 now_us);
  /* When the subscription ends (0 if it has). */
  gint64 termination(guint id, gint64 now_us);

  struct pulled {
    std::vector<std::shared_ptr<const std::string>> messages; /* wsnt:NotificationMessage */
    gint64 termination_us = 0;
  };
  /* Takes what is queued, up to `limit`, and keeps the subscription alive
   * for `timeout_us` beyond now. */
  result take(guint id, guint limit, gint64 timeout_us, gint64 now_us, pulled *out);
  /* Waits up to `timeout_us` for a message: `done` gets what came (none
   * at the timeout), or `unknown` if the subscription ended meanwhile.
   * `busy` (and no call) when a pull waits on it already. */
  using pull_done = std::function<void(result, pulled)>;
  result wait(guint id, guint limit, gint64 timeout_us, pull_done done, guint *waiter);
  /* The client went away: `done` is not called. */
  void cancel(guint waiter);

  /* Ends the subscriptions past their time; the hub's timer calls it. */
  void expire(gint64 now_us);
  guint subscription_count();

  struct subscription;
  struct pending;

private:
  void queue_locked(subscription &s, const std::shared_ptr<const std::string> &message);
  void take_locked(subscription &s, guint limit, gint64 timeout_us, gint64 now_us, pulled *out);
  void initial_state_locked(subscription &s, gint64 now_us);
  void wake_locked(const subscription &s);
  static gboolean deliver(gpointer data);
  static gboolean sweep(gpointer data);
  static gboolean timed_out(gpointer data);
  void finish(guint waiter, bool timeout);

  const event_limits bounds;
  GMainContext *context;
  GSource *sweeper = nullptr;
  std::mutex lock;
  std::map<guint, subscription> subscriptions;
  std::map<guint, std::unique_ptr<pending>> pulls;
  guint next_id = 1, next_waiter = 1;
  /* The state of each property topic, rendered as Initialized. */
  std::map<int, event_message> properties;
};

} // namespace onvif

#endif
