// SPDX-License-Identifier: MIT
/*
 * The simulated camera as the status cache shows it: the group it
 * publishes for the head, the faults, the scripted move played on its
 * thread, commands from another thread while it publishes, and what a
 * read finds the moment a command or a fault has returned. Each test
 * uses a group of its own, and every wait is bounded.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "simulated_device.h"
#include "status_cache_standin.h"

using namespace wsptzmd_host;

namespace {

/* What a read of the whole group finds. */
struct group_values {
  int found = 0;
  gint32 update_rate = 0, pan_status = 0, tilt_status = 0, zoom_status = 0, zoom_durmo = 0;
  float pan_deg = 0, tilt_deg = 0, zoom_mag = 0;
};

group_values read_group(guint32 group)
{
  group_values v;
  status_cache_param records[] = {
      {"UPDATE_RATE", 4, &v.update_rate, 0}, {"PAN_STATUS", 4, &v.pan_status, 0},
      {"TILT_STATUS", 4, &v.tilt_status, 0}, {"ZOOM_STATUS", 4, &v.zoom_status, 0},
      {"PAN_DEG", 4, &v.pan_deg, 0},         {"TILT_DEG", 4, &v.tilt_deg, 0},
      {"ZOOM_MAG", 4, &v.zoom_mag, 0},       {"ZOOM_DURMO", 4, &v.zoom_durmo, 0},
  };
  status_cache_param *list[std::size(records) + 1] = {};
  for (std::size_t i = 0; i < std::size(records); ++i)
    list[i] = &records[i];
  const std::string name = "PTZ_POSITION_IS" + std::to_string(group);
  v.found = status_cache_read_group(name.c_str(), list, nullptr);
  return v;
}

constexpr int GROUP_SIZE = 8;
/* Far above what any run here needs, even on a loaded machine. */
constexpr auto BOUND = std::chrono::seconds(60);

class simulated_device_test : public testing::Test {
protected:
  void TearDown() override { status_cache_standin_clear(); }
};

TEST_F(simulated_device_test, PublishesTheFirstStateOrTheFaultAtOnce)
{
  struct {
    const char *name;
    fault_period outage, pan_status;
    simulated_scenario scenario;
    int found;
    gint32 pan_status_code;
    float pan_deg, tilt_deg;
  } table[] = {
      {"scenario", {}, {}, simulated_scenario::move_to_preset, GROUP_SIZE, 0, 150, -10},
      {"at home", {}, {}, simulated_scenario::none, GROUP_SIZE, 0, 0, 0},
      {"outage", {0, 1}, {}, simulated_scenario::move_to_preset, 0, 0, 0, 0},
      {"pan status",
       {},
       {0, 1},
       simulated_scenario::move_to_preset,
       GROUP_SIZE,
       SIMULATED_UNUSABLE_STATUS,
       150,
       -10},
      {"faults later", {2, 1}, {3, 1}, simulated_scenario::move_to_preset, GROUP_SIZE, 0, 150, -10},
  };
  guint32 group = 10;
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    simulated_device device(++group, 1, row.outage, row.pan_status, row.scenario);
    const group_values v = read_group(group);
    ASSERT_EQ(v.found, row.found);
    if (!row.found)
      continue;
    EXPECT_EQ(v.update_rate, SIMULATED_UPDATE_RATE);
    EXPECT_EQ(v.pan_status, row.pan_status_code);
    EXPECT_EQ(v.tilt_status, 0);
    EXPECT_EQ(v.zoom_status, 0);
    EXPECT_EQ(v.pan_deg, row.pan_deg);
    EXPECT_EQ(v.tilt_deg, row.tilt_deg);
    EXPECT_EQ(v.zoom_durmo, 0);
    EXPECT_EQ(v.zoom_mag, 1.0f);
  }
}

TEST_F(simulated_device_test, ScenarioMovesAcrossTheWrapAndEndsAtRest)
{
  constexpr guint32 group = 2;
  simulated_device device(group, 20);
  device.start();
  std::vector<group_values> seen;
  const auto end = std::chrono::steady_clock::now() + BOUND;
  while (!device.scenario_done() && std::chrono::steady_clock::now() < end) {
    seen.push_back(read_group(group));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(device.scenario_done()) << "the scenario did not end";
  /* Done means published and held at rest: what a read finds now. */
  const group_values last = read_group(group);
  device.stop();

  bool pantilt_moved = false, zoom_moved = false, zoom_settled_first = false;
  float previous_pan = 150;
  for (const group_values &v : seen) {
    ASSERT_EQ(v.found, GROUP_SIZE);
    /* The encoder's angle, unwrapped: it rises through 180, never folds. */
    ASSERT_GE(v.pan_deg, previous_pan);
    previous_pan = v.pan_deg;
    pantilt_moved = pantilt_moved || v.pan_status == 1;
    zoom_moved = zoom_moved || v.zoom_status == 1;
    zoom_settled_first = zoom_settled_first || (zoom_moved && v.zoom_status == 0 &&
                                                v.pan_status == 1 && v.zoom_durmo == 6000);
  }
  EXPECT_TRUE(pantilt_moved);
  EXPECT_TRUE(zoom_moved);
  EXPECT_TRUE(zoom_settled_first) << "the zoom did not end within the pan's move";

  EXPECT_EQ(last.pan_deg, 210.0f);
  EXPECT_EQ(last.tilt_deg, -30.0f);
  EXPECT_EQ(last.zoom_durmo, 6000);
  /* The stand-in takes the group's values one by one, so a read during an
   * update may pair a new magnification with the old zoom position: the
   * relation holds for the state at rest. */
  EXPECT_FLOAT_EQ(last.zoom_mag, 1.0f + static_cast<float>(last.zoom_durmo) / 9999.0f * 19.0f);
  EXPECT_EQ(last.pan_status, 0);
  EXPECT_EQ(last.tilt_status, 0);
  EXPECT_EQ(last.zoom_status, 0);
}

TEST_F(simulated_device_test, ScenarioIsDoneOnlyAfterTheFaults)
{
  /* An outage long after the move: done waits for it, and the group is
   * back once it is over. */
  constexpr guint32 group = 3;
  simulated_device device(group, 50, {6, 1});
  device.start();
  bool outage_seen = false;
  const auto end = std::chrono::steady_clock::now() + BOUND;
  while (!device.scenario_done() && std::chrono::steady_clock::now() < end) {
    outage_seen = outage_seen || read_group(group).found == 0;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(device.scenario_done());
  EXPECT_TRUE(outage_seen);
  EXPECT_EQ(read_group(group).found, GROUP_SIZE);
  device.stop();
}

TEST_F(simulated_device_test, CommandsFromAnotherThreadReachTheGroup)
{
  constexpr guint32 group = 4;
  simulated_device device(group, 20, {}, {}, simulated_scenario::none);
  device.start();
  /* A turn the long way by relative moves, then a zoom: the published
   * pan is the unwrapped angle, the head's own position the same. */
  std::thread commander([&device] {
    device.head().relative_move(200, -45, std::nullopt);
    device.head().absolute_move(std::nullopt, std::nullopt, 9999);
  });
  commander.join();
  group_values v;
  bool moving_seen = false;
  const auto end = std::chrono::steady_clock::now() + BOUND;
  do {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    v = read_group(group);
    moving_seen = moving_seen || v.pan_status == 1;
  } while (!(v.pan_deg == 200.0f && v.zoom_durmo == 9999 && v.pan_status == 0 &&
             v.tilt_status == 0 && v.zoom_status == 0) &&
           std::chrono::steady_clock::now() < end);
  EXPECT_TRUE(moving_seen);
  EXPECT_EQ(v.pan_deg, 200.0f);
  EXPECT_EQ(v.tilt_deg, -45.0f);
  EXPECT_EQ(v.zoom_durmo, 9999);
  EXPECT_EQ(v.zoom_mag, 20.0f);
  EXPECT_EQ(v.pan_status, 0);
  device.stop();
  const ptz_head_position p = device.head().position();
  EXPECT_EQ(p.pan_deg, 200);
  EXPECT_EQ(p.pan_normalised_deg, -160);
  EXPECT_EQ(p.zoom, 9999);
}

ptz_speed quarter_speed()
{
  ptz_speed speed;
  speed.pantilt = 0.25;
  speed.zoom = 0.25;
  return speed;
}

TEST_F(simulated_device_test, EveryCommandShowsBeforeItReturns)
{
  /* No thread updates the group here: whatever a read finds, the command
   * published itself. */
  struct {
    const char *name;
    std::function<bool(ptz_head &)> command;
  } table[] = {
      {"absolute",
       [](ptz_head &h) { return h.absolute_move(90, 10, std::nullopt, quarter_speed()); }},
      {"relative", [](ptz_head &h) { return h.relative_move(-5, std::nullopt, std::nullopt); }},
      {"continuous", [](ptz_head &h) { return h.continuous_move(0.5, 0, std::nullopt, 5); }},
      {"zoom only", [](ptz_head &h) { return h.absolute_move(std::nullopt, std::nullopt, 5000); }},
      {"preset",
       [](ptz_head &h) {
         std::string token;
         return h.add_preset("door", {-60, 0, 0}, &token) && h.goto_preset(token);
       }},
      {"home",
       [](ptz_head &h) {
         h.set_home();
         return h.relative_move(30, std::nullopt, std::nullopt) && h.goto_home();
       }},
  };
  guint32 group = 20;
  for (const auto &row : table) {
    SCOPED_TRACE(row.name);
    simulated_device device(++group, 1, {}, {}, simulated_scenario::none);
    ASSERT_TRUE(device.command(row.command));
    const group_values v = read_group(group);
    ASSERT_EQ(v.found, GROUP_SIZE);
    EXPECT_TRUE(v.pan_status == 1 || v.zoom_status == 1);
  }
  simulated_device device(++group, 1, {}, {}, simulated_scenario::none);
  EXPECT_FALSE(device.command([](ptz_head &h) {
    ptz_speed none;
    none.pantilt = 0;
    return h.absolute_move(90, 0, std::nullopt, none);
  })) << "a refusal is the command's answer";
  EXPECT_EQ(read_group(group).pan_status, 0);
}

TEST_F(simulated_device_test, FaultsRaisedAndClearedShowAtOnce)
{
  constexpr guint32 group = 30;
  /* An outage from the start that a clear ends, then one raised. */
  simulated_device device(group, 1, {0, 1000}, {}, simulated_scenario::none);
  EXPECT_EQ(read_group(group).found, 0);
  EXPECT_TRUE(device.fault_active(simulated_fault::outage));
  device.clear_fault(simulated_fault::outage);
  EXPECT_FALSE(device.fault_active(simulated_fault::outage));
  EXPECT_EQ(read_group(group).found, GROUP_SIZE);
  device.raise_fault(simulated_fault::outage);
  EXPECT_EQ(read_group(group).found, 0);
  /* The head takes commands during the outage; its move shows after. */
  ASSERT_TRUE(device.command([](ptz_head &h) { return h.absolute_move(45, 0, std::nullopt); }));
  EXPECT_EQ(read_group(group).found, 0);
  device.clear_fault(simulated_fault::outage);
  EXPECT_EQ(read_group(group).pan_status, 1);

  device.raise_fault(simulated_fault::pan_status);
  EXPECT_TRUE(device.fault_active(simulated_fault::pan_status));
  EXPECT_EQ(read_group(group).pan_status, SIMULATED_UNUSABLE_STATUS);
  device.clear_fault(simulated_fault::pan_status);
  EXPECT_EQ(read_group(group).pan_status, 1);
}

TEST_F(simulated_device_test, ClearingEndsOnlyThePeriodUnderWay)
{
  constexpr guint32 group = 31;
  simulated_device device(group, 50, {}, {0.2, 0.5}, simulated_scenario::none);
  device.clear_fault(simulated_fault::pan_status);
  device.start();
  /* The period still to come when it was cleared comes as given. */
  bool fault_seen = false;
  const auto end = std::chrono::steady_clock::now() + BOUND;
  while (!fault_seen && std::chrono::steady_clock::now() < end) {
    fault_seen = read_group(group).pan_status == SIMULATED_UNUSABLE_STATUS;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(fault_seen);
  device.clear_fault(simulated_fault::pan_status);
  EXPECT_EQ(read_group(group).pan_status, 0);
  /* Past the period's given end (0.7 s of the camera, 14 ms here), the
   * rest of it never comes back. */
  bool back = false;
  const auto watch_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < watch_end)
    back = back || read_group(group).pan_status == SIMULATED_UNUSABLE_STATUS;
  device.stop();
  EXPECT_FALSE(back);
}

TEST_F(simulated_device_test, StatusLagShowsTheHeadThatMuchLater)
{
  constexpr guint32 group = 32;
  constexpr double LAG_S = 1;
  simulated_device device(group, 1, {}, {}, simulated_scenario::none);
  device.set_status_lag(LAG_S);
  device.start();
  const auto commanded = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.command([](ptz_head &h) { return h.absolute_move(20, 0, std::nullopt); }));
  group_values v = read_group(group);
  EXPECT_EQ(v.pan_status, 0) << "the first read after the command is stale";
  EXPECT_EQ(v.pan_deg, 0);
  const auto end = commanded + BOUND;
  while (read_group(group).pan_status == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::chrono::duration<double> stale = std::chrono::steady_clock::now() - commanded;
  EXPECT_GE(stale.count(), LAG_S - 0.1) << "updates come half a period early";
  /* Without the lag the group shows the head as it is, at once. */
  device.set_status_lag(0);
  const ptz_head_position now = device.head().position();
  v = read_group(group);
  device.stop();
  EXPECT_EQ(v.pan_deg, static_cast<float>(now.pan_deg));
  EXPECT_EQ(device.status_lag(), 0);
}

TEST_F(simulated_device_test, ConcurrentCommandsFaultsAndReads)
{
  constexpr guint32 group = 33;
  simulated_device device(group, 20, {}, {}, simulated_scenario::none);
  device.start();
  std::atomic<bool> running{true};
  std::thread commander([&] {
    for (int i = 0; i < 300; ++i)
      device.command([i](ptz_head &h) { return h.relative_move(i % 2 ? 3 : -2, 1, 10); });
  });
  std::thread faulter([&] {
    for (int i = 0; running.load(); ++i) {
      device.raise_fault(i % 2 ? simulated_fault::outage : simulated_fault::pan_status);
      device.set_status_lag(i % 3 * 0.05);
      device.clear_fault(i % 2 ? simulated_fault::outage : simulated_fault::pan_status);
    }
  });
  std::thread reader([&] {
    while (running.load())
      read_group(group);
  });
  commander.join();
  running.store(false);
  faulter.join();
  reader.join();
  device.set_status_lag(0);
  ASSERT_TRUE(device.command([](ptz_head &h) { return h.relative_move(0, 0, 0); }));
  const ptz_head_position now = device.head().position();
  const group_values v = read_group(group);
  device.stop();
  EXPECT_FALSE(device.fault_active(simulated_fault::outage));
  ASSERT_EQ(v.found, GROUP_SIZE);
  EXPECT_EQ(v.pan_deg, static_cast<float>(now.pan_deg));
  EXPECT_EQ(v.tilt_deg, static_cast<float>(now.tilt_deg));
  EXPECT_EQ(v.zoom_durmo, now.zoom);
}

} // namespace
