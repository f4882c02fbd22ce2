// SPDX-License-Identifier: MIT
#include "simulated_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

#include <pthread.h>

#include "status_cache_standin.h"

namespace wsptzmd_host {

namespace {

/*
 * The scenario, as commands on the camera's clock: the head rests a
 * second, then moves to a preset across the 180 degree wrap (the unwrapped
 * encoder angle rises from 150 to 210, which the library folds into
 * -180..180) at a quarter of its top speed, and half a second into the
 * move zooms in, which ends before the pan does.
 */
constexpr ptz_pose SCENARIO_START = {150.0, -10.0, 0};
constexpr unsigned MOVE_STEP = 10; /* 1 s */
constexpr double PRESET_PAN_DEG = 210.0, PRESET_TILT_DEG = -30.0, MOVE_SPEED = 0.25;
constexpr unsigned ZOOM_STEP = 15; /* 1.5 s */
constexpr gint32 PRESET_ZOOM = 6000;
constexpr double ZOOM_SPEED = 0.75;
/* Updates at rest after the last command before the scenario is done:
 * half a second, so that a host sampling at the update rate sees the
 * head at rest before it stops. */
constexpr unsigned REST_STEPS = 5;

constexpr gint32 IDLE = 0, MOVING = 1;

/* Every value of the group, for an outage. */
constexpr const char *GROUP_KEYS[] = {"UPDATE_RATE", "PAN_STATUS", "TILT_STATUS", "ZOOM_STATUS",
                                      "PAN_DEG",     "TILT_DEG",   "ZOOM_MAG",    "ZOOM_DURMO"};

gint32 move_status(bool moving)
{
  return moving ? MOVING : IDLE;
}

} // namespace

simulated_device::simulated_device(guint32 group, double speed, fault_period outage,
                                   fault_period pan_status, simulated_scenario scenario_)
    : group_name("PTZ_POSITION_IS" + std::to_string(group)),
      update_period_us(std::max<gint64>(1, std::llround(1e6 / SIMULATED_UPDATE_RATE / speed))),
      outage_steps(steps_of(outage)), pan_status_steps(steps_of(pan_status)), scenario(scenario_),
      ptz(scenario_ == simulated_scenario::move_to_preset ? SCENARIO_START : ptz_pose{})
{
  publish(0);
}

simulated_device::step_range simulated_device::steps_of(const fault_period &period)
{
  step_range range;
  if (!period.given())
    return range;
  /* The updates whose time on the device's clock lies in the period; the
   * options bound both numbers far below the range of unsigned. */
  range.first = static_cast<unsigned>(std::ceil(period.start_s * SIMULATED_UPDATE_RATE));
  range.end =
      static_cast<unsigned>(std::ceil((period.start_s + period.length_s) * SIMULATED_UPDATE_RATE));
  return range;
}

simulated_device::~simulated_device()
{
  stop();
}

void simulated_device::start()
{
  /* Stop signals are the host's: keep them off the device thread, so that
   * they interrupt the sampling loop's wait. */
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  thread = std::thread(&simulated_device::run, this);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void simulated_device::stop()
{
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  wake.notify_all();
  if (thread.joinable())
    thread.join();
}

void simulated_device::run()
{
  const auto begin = std::chrono::steady_clock::now();
  const unsigned last_command = scenario == simulated_scenario::move_to_preset ? ZOOM_STEP : 0;
  const unsigned faults_end = std::max(outage_steps.end, pan_status_steps.end);
  std::unique_lock<std::mutex> guard(lock);
  for (unsigned step = 1;; ++step) {
    /* Updates keep to the device's clock, however late one of them was,
     * and come half a period out of step with a host that samples at the
     * advised interval, so that each of its samples sees one new update. */
    const auto due =
        begin + std::chrono::microseconds(update_period_us * step - update_period_us / 2);
    if (wake.wait_until(guard, due, [this] { return stopping; }))
      return;
    ptz.advance_to(static_cast<double>(step) / SIMULATED_UPDATE_RATE);
    play(step);
    publish(step);
    if (step >= last_command) {
      const ptz_head_position now = ptz.position();
      rest_steps = now.pantilt_moving() || now.zoom_moving ? 0 : rest_steps + 1;
    }
    if (rest_steps > REST_STEPS && step >= faults_end)
      done.store(true, std::memory_order_release);
  }
}

void simulated_device::play(unsigned step)
{
  if (scenario != simulated_scenario::move_to_preset)
    return;
  if (step == MOVE_STEP) {
    ptz_speed speed;
    speed.pantilt = MOVE_SPEED;
    ptz.absolute_move(PRESET_PAN_DEG, PRESET_TILT_DEG, std::nullopt, speed);
  } else if (step == ZOOM_STEP) {
    ptz_speed speed;
    speed.zoom = ZOOM_SPEED;
    ptz.absolute_move(std::nullopt, std::nullopt, PRESET_ZOOM, speed);
  }
}

void simulated_device::publish(unsigned step)
{
  const char *group = group_name.c_str();
  if (outage_steps.holds(step)) {
    for (const char *key : GROUP_KEYS)
      status_cache_standin_remove(group, key);
    return;
  }
  const ptz_head_position now = ptz.position();
  status_cache_standin_set_int(group, "UPDATE_RATE", SIMULATED_UPDATE_RATE);
  status_cache_standin_set_int(group, "PAN_STATUS",
                               pan_status_steps.holds(step) ? SIMULATED_UNUSABLE_STATUS
                                                            : move_status(now.pan_moving));
  status_cache_standin_set_int(group, "TILT_STATUS", move_status(now.tilt_moving));
  status_cache_standin_set_int(group, "ZOOM_STATUS", move_status(now.zoom_moving));
  /* The encoder's angle, unwrapped: the library folds it. */
  status_cache_standin_set_float(group, "PAN_DEG", static_cast<float>(now.pan_deg));
  status_cache_standin_set_float(group, "TILT_DEG", static_cast<float>(now.tilt_deg));
  status_cache_standin_set_float(group, "ZOOM_MAG", static_cast<float>(now.magnification));
  status_cache_standin_set_int(group, "ZOOM_DURMO", now.zoom);
}

} // namespace wsptzmd_host
