// SPDX-License-Identifier: MIT
/*
 * The simulated camera as the status cache shows it: the group it
 * publishes for the head, the faults, the scripted move played on its
 * thread, and commands from another thread while it publishes. Each test
 * uses a group of its own, and every wait is bounded.
 */
#include <chrono>
#include <cstring>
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

} // namespace
