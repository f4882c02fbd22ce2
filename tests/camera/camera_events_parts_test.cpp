// SPDX-License-Identifier: MIT
/*
 * The camera's events without a network: on a head whose clock the test
 * moves, a move raises MOVING then IDLE, a preset is invoked and then
 * reached (or aborted), and the motion alarm follows its scheduled
 * periods and run-time calls from another thread.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_events.h"

using namespace wsptzmd_host;

namespace {

class camera_events_test : public ::testing::Test {
protected:
  camera_events_test()
  {
    g_main_context_push_thread_default(context);
    hub = std::make_unique<onvif::event_hub>();
    const gint64 now = g_get_real_time();
    EXPECT_EQ(hub->subscribe(onvif::topic_filter(), false, now + 60 * G_USEC_PER_SEC, now, &id),
              onvif::event_hub::result::ok);
  }
  ~camera_events_test() override
  {
    events.reset();
    hub.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
  void start(std::vector<fault_period> alarms = {})
  {
    events = std::make_unique<camera_events>(head, *hub, std::move(alarms));
  }
  /* The head's clock on to `t`, looked at every 50 ms as the watch does. */
  void run_to(double t)
  {
    for (double at = head.now() + 0.05; at < t + 1e-9; at += 0.05) {
      head.advance_to(at);
      events->observe();
    }
  }
  /* The topics and data values of what the subscription got. */
  std::vector<std::string> got()
  {
    onvif::event_hub::pulled p;
    EXPECT_EQ(hub->take(id, 100, 0, g_get_real_time(), &p), onvif::event_hub::result::ok);
    std::vector<std::string> out;
    for (const auto &m : p.messages) {
      std::string line;
      const std::size_t topic = m->find("\">") + 2;
      line = m->substr(topic, m->find('<', topic) - topic);
      for (std::size_t at = m->find("<tt:Data>");
           (at = m->find("Value=\"", at)) != std::string::npos; at += 7)
        line += " " + m->substr(at + 7, m->find('"', at + 7) - at - 7);
      out.push_back(line);
    }
    return out;
  }

  GMainContext *context = g_main_context_new();
  ptz_head head;
  std::unique_ptr<onvif::event_hub> hub;
  std::unique_ptr<camera_events> events;
  guint id = 0;
};

constexpr const char *MOVE = "tns1:PTZController/wsptzmd:MoveStatus";
constexpr const char *MOTION = "tns1:VideoSource/MotionAlarm";

TEST_F(camera_events_test, move_and_preset)
{
  start();
  std::string token;
  ASSERT_TRUE(head.set_preset("", "door", &token));
  EXPECT_EQ(got(), (std::vector<std::string>{std::string(MOVE) + " IDLE IDLE",
                                             std::string(MOTION) + " false"}));
  ASSERT_TRUE(head.absolute_move(30.0, std::nullopt, std::nullopt));
  run_to(5);
  EXPECT_EQ(got(), (std::vector<std::string>{std::string(MOVE) + " MOVING IDLE",
                                             std::string(MOVE) + " IDLE IDLE"}));

  ASSERT_TRUE(head.goto_preset(token));
  events->preset_invoked(token);
  run_to(10);
  const std::string preset = "tns1:PTZController/PTZPresets/";
  EXPECT_EQ(got(), (std::vector<std::string>{
                       preset + "Invoked " + token + " door", std::string(MOVE) + " MOVING IDLE",
                       std::string(MOVE) + " IDLE IDLE", preset + "Reached " + token + " door"}));

  /* Another command on the way: aborted where the head stops. */
  ASSERT_TRUE(head.absolute_move(-40.0, std::nullopt, std::nullopt));
  run_to(15);
  got();
  ASSERT_TRUE(head.goto_preset(token));
  events->preset_invoked(token);
  run_to(15.5);
  ASSERT_TRUE(head.absolute_move(-60.0, std::nullopt, std::nullopt));
  run_to(20);
  const auto aborted = got();
  ASSERT_FALSE(aborted.empty());
  EXPECT_EQ(aborted.front(), preset + "Invoked " + token + " door");
  EXPECT_EQ(aborted.back(), preset + "Aborted " + token + " door");

  /* A preset the head is at already is reached all the same. */
  ASSERT_TRUE(head.absolute_move(0.0, 0.0, 0));
  run_to(25);
  got();
  ASSERT_TRUE(head.goto_preset(token));
  events->preset_invoked(token);
  run_to(27);
  const auto at_once = got();
  ASSERT_FALSE(at_once.empty());
  EXPECT_EQ(at_once.back(), preset + "Reached " + token + " door");
}

TEST_F(camera_events_test, motion_alarm)
{
  start({{1.0, 1.0}, {3.0, 2.0}});
  got();
  run_to(1.5);
  EXPECT_EQ(got(), std::vector<std::string>{std::string(MOTION) + " true"});
  run_to(2.5);
  EXPECT_EQ(got(), std::vector<std::string>{std::string(MOTION) + " false"});
  /* At run time, from any thread: it stands until the schedule next
   * changes. */
  std::thread([this] { events->set_motion_alarm(true); }).join();
  run_to(2.9);
  EXPECT_EQ(got(), std::vector<std::string>{std::string(MOTION) + " true"});
  run_to(4);
  EXPECT_TRUE(got().empty()); /* the period that began holds it true */
  run_to(5.5);
  EXPECT_EQ(got(), std::vector<std::string>{std::string(MOTION) + " false"});
  std::thread([this] { events->set_motion_alarm(false); }).join();
  EXPECT_TRUE(got().empty());
}

} // namespace
