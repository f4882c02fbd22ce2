// SPDX-License-Identifier: MIT
/* The events service's parts without HTTP: its times, the topic
 * expressions it takes, and the hub's subscriptions (their state, bounds,
 * lifetime and waiting pulls, also with producers on other threads). */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "event_hub.h"
#include "event_time.h"
#include "event_topics.h"
#include "soap_message.h"

using namespace onvif;

namespace {

constexpr gint64 NOW_US = G_GINT64_CONSTANT(1798761600) * G_USEC_PER_SEC; /* 2027-01-01 */
// Times and durations here are counted in microseconds, so a plain number of seconds has to be
// multiplied by this.
constexpr gint64 SECOND = G_USEC_PER_SEC;

TEST(event_time_test, durations)
{
  // The refused texts each break one rule: a T needs a time part after it, a fraction needs digits
  // after its point, units come once and from large to small, and nothing may follow the last one.
  // The twenty nines are more than a gint64 holds and must be refused, not wrapped round.
  const struct {
    const char *text;
    bool ok;
    gint64 us;
  } cases[] = {
      {"PT5S", true, 5 * SECOND},
      {"PT0S", true, 0},
      {"PT1M30.5S", true, 90 * SECOND + SECOND / 2},
      {"P1DT2H", true, (24 + 2) * 3600 * SECOND},
      {"PT0.000001S", true, 1},
      {"", false, 0},
      {"P", false, 0},
      {"PT", false, 0},
      {"P1DT", false, 0},
      {"5S", false, 0},
      {"PT-5S", false, 0},
      {"PT1.S", false, 0},
      {"PT1.5M", false, 0}, /* only seconds take a fraction */
      {"PT1H2H", false, 0},
      {"PT1M5H", false, 0},
      {"P1Y", false, 0}, /* years and months have no fixed length */
      {"P1M", false, 0},
      {"PT1S ", false, 0},
      {"PT99999999999999999999S", false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at a value that none of the cases expects, so a parse that answers true without
    // storing a result is noticed.
    gint64 us = -1;
    EXPECT_EQ(parse_duration(c.text, &us), c.ok);
    if (c.ok) {
      EXPECT_EQ(us, c.us);
    }
  }
  // The text uses the larger unit and leaves out empty parts: 120 seconds become PT2M, not PT120S
  // or PT2M0S.
  EXPECT_EQ(duration_text(2 * 60 * SECOND), "PT2M");
  EXPECT_EQ(duration_text(SECOND / 2), "PT0.5S");
}

TEST(event_time_test, absolute_or_relative)
{
  gint64 us = 0;
  // A duration is counted from the time passed in, while the dates below stand for themselves. All
  // the accepted texts mean the same instant, one minute after NOW_US.
  ASSERT_TRUE(parse_absolute_or_relative_time("PT1M", NOW_US, &us));
  EXPECT_EQ(us, NOW_US + 60 * SECOND);
  ASSERT_TRUE(parse_absolute_or_relative_time("2027-01-01T00:01:00Z", NOW_US, &us));
  EXPECT_EQ(us, NOW_US + 60 * SECOND);
  /* Without a zone, UTC; with one, that zone. */
  ASSERT_TRUE(parse_absolute_or_relative_time("2027-01-01T00:01:00", NOW_US, &us));
  EXPECT_EQ(us, NOW_US + 60 * SECOND);
  // 01:01 in a zone one hour ahead of UTC is 00:01 UTC, so the offset is subtracted.
  ASSERT_TRUE(parse_absolute_or_relative_time("2027-01-01T01:01:00+01:00", NOW_US, &us));
  EXPECT_EQ(us, NOW_US + 60 * SECOND);
  EXPECT_FALSE(parse_absolute_or_relative_time("tomorrow", NOW_US, &us));
  EXPECT_FALSE(parse_absolute_or_relative_time("", NOW_US, &us));
}

/* A wsnt:TopicExpression with the prefixes a client might choose. */
struct expression_doc {
  // Binds only e, o and w. An expression with the prefix x therefore has no namespace for it,
  // which the invalid case below relies on. The text goes in unescaped, so it must hold no XML
  // markup.
  expression_doc(const std::string &dialect, const std::string &text)
  {
    const std::string xml =
        "<e:TopicExpression xmlns:e=\"http://docs.oasis-open.org/wsn/b-2\" "
        "xmlns:o=\"http://www.onvif.org/ver10/topics\" xmlns:w=\"urn:wsptzmd:topics\" "
        "Dialect=\"" +
        dialect + "\">" + text + "</e:TopicExpression>";
    doc.reset(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
  }
  // The node belongs to doc, so it may be used only while this object lives.
  xmlNode *root() const { return xmlDocGetRootElement(doc.get()); }
  onvif::doc_ptr doc;
};

// Asks the filter about each topic in turn and gathers the answers as bits, topic t at bit t, so
// that a whole selection compares as one number.
guint chosen(const topic_filter &f)
{
  guint out = 0;
  for (int t = 0; t < EVENT_TOPIC_COUNT; ++t)
    if (f.matches(static_cast<event_topic>(t)))
      out |= 1u << t;
  return out;
}

constexpr guint bit(event_topic t)
{
  return 1u << static_cast<int>(t);
}
// The three topics below PTZController/PTZPresets, which an expression for that subtree has to
// choose together.
constexpr guint PRESETS = bit(event_topic::preset_invoked) | bit(event_topic::preset_reached) |
                          bit(event_topic::preset_aborted);

TEST(topic_filter_test, expressions)
{
  using r = topic_filter::parse_result;
  // A path ending in //. chooses all the topics below it, and | joins alternatives; only the
  // ConcreteSet dialect takes either. One known alternative is enough: Reached joined with the
  // unknown RuleEngine is accepted and chooses Reached, while RuleEngine alone is not supported.
  const struct {
    const char *dialect, *text;
    r result;
    guint topics;
  } cases[] = {
      {CONCRETE_SET_DIALECT, "o:VideoSource/MotionAlarm", r::ok, bit(event_topic::motion_alarm)},
      {CONCRETE_SET_DIALECT, " o:VideoSource/MotionAlarm\n", r::ok, bit(event_topic::motion_alarm)},
      {CONCRETE_SET_DIALECT, "o:PTZController/w:MoveStatus", r::ok, bit(event_topic::move_status)},
      {CONCRETE_SET_DIALECT, "o:PTZController//.", r::ok, PRESETS | bit(event_topic::move_status)},
      {CONCRETE_SET_DIALECT, "o:PTZController/PTZPresets//.|o:VideoSource//.", r::ok,
       PRESETS | bit(event_topic::motion_alarm)},
      {CONCRETE_SET_DIALECT, "o:PTZController/PTZPresets/Reached|o:RuleEngine//.", r::ok,
       bit(event_topic::preset_reached)},
      {CONCRETE_DIALECT, "o:PTZController/PTZPresets/Reached", r::ok,
       bit(event_topic::preset_reached)},
      /* An unprefixed child is in the root's namespace: not ours. */
      {CONCRETE_SET_DIALECT, "o:PTZController/MoveStatus", r::not_supported, 0},
      /* A topic's parent is not a topic. */
      {CONCRETE_SET_DIALECT, "o:VideoSource", r::not_supported, 0},
      {CONCRETE_SET_DIALECT, "o:RuleEngine//.", r::not_supported, 0},
      {CONCRETE_SET_DIALECT, "x:VideoSource/MotionAlarm", r::invalid, 0},
      {CONCRETE_SET_DIALECT, "", r::invalid, 0},
      {CONCRETE_SET_DIALECT, "o:VideoSource//MotionAlarm", r::invalid, 0},
      {CONCRETE_SET_DIALECT, "o:VideoSource/Motion Alarm", r::invalid, 0},
      {CONCRETE_SET_DIALECT, "o:VideoSource/MotionAlarm|", r::invalid, 0},
      {CONCRETE_DIALECT, "o:VideoSource//.", r::invalid, 0},
      {CONCRETE_DIALECT, "o:VideoSource/MotionAlarm|o:PTZController//.", r::invalid, 0},
      {"http://docs.oasis-open.org/wsn/t-1/TopicExpression/Full", "o:VideoSource/MotionAlarm",
       r::unknown_dialect, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    expression_doc doc(c.dialect, c.text);
    topic_filter filter;
    EXPECT_EQ(filter.parse(doc.root()), c.result);
    /* A refused expression leaves every topic chosen. */
    EXPECT_EQ(chosen(filter), c.result == r::ok ? c.topics : (1u << EVENT_TOPIC_COUNT) - 1);
  }
}

/* A hub on a main context of the test's own. */
class event_hub_test : public ::testing::Test {
protected:
  // The member initialisers have run by now, so the context exists. It is made this thread's
  // default before make() builds the hub, which is to work on it.
  event_hub_test() { g_main_context_push_thread_default(context); }
  ~event_hub_test() override
  {
    // The hub has to go while its context still exists. Left to the member's own destructor it
    // would go after this body, when the context has been released already.
    hub.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  // The pointer is empty until this is called, so each test calls it before using the hub, with
  // limits of its own or the defaults.
  void make(const event_limits &limits = {}) { hub = std::make_unique<event_hub>(limits); }

  void alarm(bool on, gint64 at = NOW_US)
  {
    hub->publish(event_topic::motion_alarm, {{"Source", "VideoSource1"}},
                 {{"State", on ? "true" : "false"}}, at);
  }
  void reached(const char *token, gint64 at = NOW_US)
  {
    hub->publish(event_topic::preset_reached, {}, {{"PresetToken", token}}, at);
  }
  // Pulls without waiting and copies the texts out. The 0 is the pull's timeout, which would
  // otherwise prolong the subscription, as the lifetime test shows. With another expected result
  // the helper serves to check a refusal.
  std::vector<std::string> take(guint id, guint limit = 100, gint64 at = NOW_US,
                                event_hub::result expected = event_hub::result::ok)
  {
    event_hub::pulled p;
    EXPECT_EQ(hub->take(id, limit, 0, at, &p), expected);
    std::vector<std::string> out;
    for (const auto &m : p.messages)
      out.push_back(*m);
    return out;
  }
  // Takes every topic through a default filter. With changed_only the subscription does not begin
  // with the present state, which it otherwise gets as an Initialized message.
  guint subscribe(gint64 lifetime = 60 * SECOND, bool changed_only = false)
  {
    guint id = 0;
    EXPECT_EQ(hub->subscribe(topic_filter(), changed_only, NOW_US + lifetime, NOW_US, &id),
              event_hub::result::ok);
    return id;
  }
  bool run_until(const std::function<bool()> &done, gint64 within_us = 5 * SECOND)
  {
    const gint64 end = g_get_monotonic_time() + within_us;
    // Each turn runs what is ready without blocking and sleeps a millisecond when nothing was, so
    // that done() and the time limit are looked at again even when no source fires. The comma
    // expression is there because g_usleep() returns nothing, while || needs a value.
    while (!done() && g_get_monotonic_time() < end)
      g_main_context_iteration(context, FALSE) || (g_usleep(1000), true);
    // Asks once more, so that a condition met by the very last turn still counts.
    return done();
  }

  GMainContext *context = g_main_context_new();
  std::unique_ptr<event_hub> hub;
};

bool holds(const std::string &message, const char *text)
{
  return message.find(text) != std::string::npos;
}

TEST_F(event_hub_test, property_state)
{
  make();
  // Published before anyone subscribes: the hub has to remember the state to be able to tell it to
  // the subscriptions that follow.
  alarm(false);
  const guint before = subscribe();
  alarm(false); /* the same state raises nothing */
  alarm(true);
  const guint late = subscribe();
  const guint changed_only = subscribe(60 * SECOND, true);

  // Two messages and not three: the state at the time of subscribing and the one real change. The
  // repeated false between them is missing.
  const auto first = take(before);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(holds(first[0], "PropertyOperation=\"Initialized\"") &&
              holds(first[0], "Value=\"false\""));
  EXPECT_TRUE(holds(first[1], "PropertyOperation=\"Changed\"") &&
              holds(first[1], "Value=\"true\""));
  const auto second = take(late);
  // This subscription came after the change, so it sees only the result, as its initial state.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(holds(second[0], "Initialized") && holds(second[0], "Value=\"true\""));
  EXPECT_TRUE(take(changed_only).empty());

  /* A synchronisation point: one subscription, or every one. */
  EXPECT_EQ(hub->synchronize(before, NOW_US), event_hub::result::ok);
  // Only the motion alarm has a state here, so a synchronisation point brings one message for each
  // subscription it concerns.
  EXPECT_EQ(take(before).size(), 1u);
  EXPECT_TRUE(take(late).empty());
  // The id 0 stands for all subscriptions. The sum of 3 is one message each, including the one
  // that asked for changes only.
  EXPECT_EQ(hub->synchronize(0, NOW_US), event_hub::result::ok);
  EXPECT_EQ(take(before).size() + take(late).size() + take(changed_only).size(), 3u);
  EXPECT_EQ(hub->synchronize(99, NOW_US), event_hub::result::unknown);
}

TEST_F(event_hub_test, bounds)
{
  event_limits limits;
  limits.max_subscriptions = 2;
  limits.queue_length = 3;
  limits.max_message_limit = 2;
  limits.max_termination_us = 60 * SECOND;
  make(limits);
  guint id = 0;
  // An end equal to the present time is refused, and so is one a second beyond the limit. The
  // helper below asks for exactly 60 seconds, the limit itself, and gets it.
  EXPECT_EQ(hub->subscribe(topic_filter(), false, NOW_US, NOW_US, &id),
            event_hub::result::unacceptable_time);
  EXPECT_EQ(hub->subscribe(topic_filter(), false, NOW_US + 61 * SECOND, NOW_US, &id),
            event_hub::result::unacceptable_time);
  const guint a = subscribe();
  subscribe();
  // The time is acceptable here, so the refusal comes from the two places being taken.
  EXPECT_EQ(hub->subscribe(topic_filter(), false, NOW_US + SECOND, NOW_US, &id),
            event_hub::result::no_room);

  /* A full queue drops its oldest; a pull takes at most the message limit. */
  for (const char *token : {"1", "2", "3", "4", "5"})
    reached(token);
  // Five messages into a queue of three leave 3, 4 and 5. The pull asks for ten but gets two, the
  // limit, and the one left over stays queued for the next pull.
  const auto first = take(a, 10);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(holds(first[0], "Value=\"3\"") && holds(first[1], "Value=\"4\""));
  const auto rest = take(a, 10);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_TRUE(holds(rest[0], "Value=\"5\""));
}

TEST_F(event_hub_test, lifetime)
{
  make();
  const guint id = subscribe(10 * SECOND);
  const guint other = subscribe(10 * SECOND);
  EXPECT_EQ(hub->termination(id, NOW_US), NOW_US + 10 * SECOND);
  EXPECT_EQ(hub->renew(id, NOW_US + 30 * SECOND, NOW_US), event_hub::result::ok);
  // The refused renewal must leave the earlier one in force: the subscription is still pulled from
  // at 26 seconds, which its end at 30 seconds allows.
  EXPECT_EQ(hub->renew(id, NOW_US + 25 * 3600 * SECOND, NOW_US),
            event_hub::result::unacceptable_time);
  /* A pull keeps its subscription for its timeout. */
  event_hub::pulled p;
  // Without the pull this one would end at 10 seconds. A pull at 5 seconds with a timeout of 20
  // moves the end to 5 + 20 = 25.
  EXPECT_EQ(hub->take(other, 1, 20 * SECOND, NOW_US + 5 * SECOND, &p), event_hub::result::ok);
  EXPECT_EQ(p.termination_us, NOW_US + 25 * SECOND);

  // Lies between the two ends: past 25 seconds, where the one is over, and before 30, where the
  // other still lives.
  const gint64 later = NOW_US + 26 * SECOND;
  // The subscription counts as gone as soon as its time is over, even though expire() has not been
  // called yet.
  take(other, 1, later, event_hub::result::unknown);
  EXPECT_EQ(hub->renew(other, later + SECOND, later), event_hub::result::unknown);
  take(id, 1, later);
  hub->expire(later);
  EXPECT_EQ(hub->subscription_count(), 1u);
  EXPECT_EQ(hub->unsubscribe(id, later), event_hub::result::ok);
  EXPECT_EQ(hub->unsubscribe(id, later), event_hub::result::unknown);
  EXPECT_EQ(hub->subscription_count(), 0u);
}

/* What a waiting pull's callback got. */
struct pull_record {
  int calls = 0;
  // Starts with a value that none of the callbacks here is expected to deliver, so a pull that was
  // not answered does not look like a good answer.
  event_hub::result result = event_hub::result::busy;
  std::size_t messages = 0;
  // The callback writes into this record through its pointer, so the record must stay where it is
  // until the pull is answered or cancelled.
  event_hub::pull_done callback()
  {
    return [this](event_hub::result r, event_hub::pulled p) {
      ++calls;
      result = r;
      messages = p.messages.size();
    };
  }
};

TEST_F(event_hub_test, waiting_pulls)
{
  make();
  // wait() is given no present time, and these pulls wait in real time, so the subscription is
  // dated by the real clock and not by NOW_US.
  const gint64 now = g_get_real_time();
  guint id = 0, waiter = 0;
  ASSERT_EQ(hub->subscribe(topic_filter(), true, now + 60 * SECOND, now, &id),
            event_hub::result::ok);

  /* An event from another thread answers the pull on the hub's context. */
  pull_record woken;
  ASSERT_EQ(hub->wait(id, 10, 30 * SECOND, woken.callback(), &waiter), event_hub::result::ok);
  pull_record second;
  // A subscription takes one waiting pull at a time; the second is turned away at once and the
  // first goes on waiting.
  EXPECT_EQ(hub->wait(id, 10, 30 * SECOND, second.callback(), &waiter), event_hub::result::busy);
  // The join makes sure that the event is published before the next check. The callback still has
  // not run, because nothing has iterated the context since.
  std::thread([this] { alarm(true, g_get_real_time()); }).join();
  EXPECT_EQ(woken.calls, 0); /* only on the context */
  ASSERT_TRUE(run_until([&] { return woken.calls > 0; }));
  EXPECT_EQ(woken.result, event_hub::result::ok);
  EXPECT_EQ(woken.messages, 1u);

  /* Nothing comes: no messages, not before the timeout. */
  pull_record idle;
  // Measured on the monotonic clock, which a change of the system's time does not move.
  const gint64 began = g_get_monotonic_time();
  ASSERT_EQ(hub->wait(id, 10, SECOND / 5, idle.callback(), &waiter), event_hub::result::ok);
  ASSERT_TRUE(run_until([&] { return idle.calls > 0; }));
  EXPECT_GE(g_get_monotonic_time() - began, SECOND / 5);
  EXPECT_EQ(idle.result, event_hub::result::ok);
  EXPECT_EQ(idle.messages, 0u);

  /* A cancelled pull is never answered; one whose subscription ends is. */
  pull_record cancelled, ended;
  ASSERT_EQ(hub->wait(id, 10, SECOND / 10, cancelled.callback(), &waiter), event_hub::result::ok);
  hub->cancel(waiter);
  // This is accepted and not busy, so cancelling has freed the subscription's one place for a
  // waiting pull.
  ASSERT_EQ(hub->wait(id, 10, 30 * SECOND, ended.callback(), &waiter), event_hub::result::ok);
  // Ends the waiting pull long before its 30 seconds: it is answered with unknown instead of being
  // left without an answer.
  EXPECT_EQ(hub->unsubscribe(id, g_get_real_time()), event_hub::result::ok);
  ASSERT_TRUE(run_until([&] { return ended.calls > 0; }));
  EXPECT_EQ(ended.result, event_hub::result::unknown);
  // The condition is never true, so the context runs for the full 200 ms. That is longer than the
  // cancelled pull's 100 ms, so an answer at its timeout would show up here.
  run_until([] { return false; }, SECOND / 5);
  EXPECT_EQ(cancelled.calls, 0);
}

/* A pull waits on the context of the thread that asked, not the hub's:
 * the services run on a thread of their own. */
TEST_F(event_hub_test, pull_on_another_thread)
{
  make();
  const gint64 now = g_get_real_time();
  guint id = 0;
  ASSERT_EQ(hub->subscribe(topic_filter(), true, now + 60 * SECOND, now, &id),
            event_hub::result::ok);
  std::atomic<bool> waiting{false};
  // Plain variables are enough: the other thread writes them, and this one reads them only after
  // the join.
  GThread *answered_on = nullptr, *services = nullptr;
  std::size_t messages = 0;
  std::thread thread([&] {
    GMainContext *own = g_main_context_new();
    // Has to come before wait(), because the pull attaches to the context that is the calling
    // thread's default at that moment.
    g_main_context_push_thread_default(own);
    services = g_thread_self();
    guint waiter = 0;
    bool done = false;
    EXPECT_EQ(hub->wait(
                  id, 10, 5 * SECOND,
                  [&](event_hub::result, event_hub::pulled p) {
                    answered_on = g_thread_self();
                    messages = p.messages.size();
                    done = true;
                  },
                  &waiter),
              event_hub::result::ok);
    // Set once the pull is registered. The event is published only after this, so it has to wake a
    // waiting pull and cannot be found in the queue already.
    waiting = true;
    const gint64 end = g_get_monotonic_time() + 5 * SECOND;
    // May block between events: the event wakes this context, and if none came, the pull's own
    // timeout would.
    while (!done && g_get_monotonic_time() < end)
      g_main_context_iteration(own, TRUE);
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);
  });
  while (!waiting)
    g_usleep(1000);
  alarm(true, g_get_real_time());
  /* The hub's own context is not run: only the pull's. */
  thread.join();
  EXPECT_EQ(answered_on, services);
  EXPECT_EQ(messages, 1u);
}

/* Producers on threads of their own while the context's thread pulls:
 * every message arrives once, in each producer's order. */
TEST_F(event_hub_test, ConcurrentPublishers)
{
  event_limits limits;
  // Far more than the 4 * 200 = 800 messages sent, so that a slow reader loses none to a full
  // queue.
  limits.queue_length = 10000;
  make(limits);
  const gint64 now = g_get_real_time();
  guint id = 0;
  ASSERT_EQ(hub->subscribe(topic_filter(), true, now + 60 * SECOND, now, &id),
            event_hub::result::ok);
  constexpr int PRODUCERS = 4, EACH = 200;
  std::vector<std::thread> producers;
  // p is captured by value because the loop changes it while the threads already run. Each message
  // carries a token such as 2-17, producer 2 and its number 17.
  for (int p = 0; p < PRODUCERS; ++p)
    producers.emplace_back([this, p] {
      for (int i = 0; i < EACH; ++i)
        reached((std::to_string(p) + "-" + std::to_string(i)).c_str(), g_get_real_time());
    });
  // The number expected next from each producer. The producers may interleave in any way, but each
  // one's numbers have to come in sequence, so a lost or repeated message shows as well.
  std::vector<int> next(PRODUCERS, 0);
  int received = 0;
  bool ordered = true;
  auto record = [&](event_hub::result, event_hub::pulled p) {
    for (const auto &m : p.messages) {
      // The text searched for is 20 characters long, so this is the place of the token's first
      // character. One digit names the producer, which holds up to ten of them. With 2-17 the
      // number starts two characters on, and stoi stops at the closing quote.
      const std::size_t at = m->find("PresetToken\" Value=\"") + 20;
      const int producer = (*m)[at] - '0';
      ordered = ordered && std::stoi(m->substr(at + 2)) == next[producer]++;
      ++received;
    }
  };
  // A pull brings at most 50 messages, so it takes at least 16 rounds to collect all 800, each
  // round waiting anew.
  while (received < PRODUCERS * EACH) {
    guint waiter = 0;
    bool answered = false;
    ASSERT_EQ(hub->wait(
                  id, 50, 5 * SECOND,
                  [&](event_hub::result r, event_hub::pulled p) {
                    record(r, std::move(p));
                    answered = true;
                  },
                  &waiter),
              event_hub::result::ok);
    // Allows longer than the pull's own 5 seconds, so that even a pull that times out is answered
    // within this call.
    ASSERT_TRUE(run_until([&] { return answered; }, 10 * SECOND));
  }
  for (std::thread &t : producers)
    t.join();
  EXPECT_EQ(received, PRODUCERS * EACH);
  EXPECT_TRUE(ordered);
}

} // namespace
