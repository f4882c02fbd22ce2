// SPDX-License-Identifier: MIT
#include "simulated_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>

#include <pthread.h>

#include "ptz_group.h"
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

/* Every value of the group, for an outage. */
#define GROUP_KEY_NAME(name, kind) name,
constexpr const char *GROUP_KEYS[] = {PTZ_GROUP_KEYS(GROUP_KEY_NAME)};
#undef GROUP_KEY_NAME

gint32 move_status(bool moving)
{
  return moving ? PTZ_GROUP_STATUS_MOVING : PTZ_GROUP_STATUS_IDLE;
}

} // namespace

simulated_device::simulated_device(guint32 group, double speed_, fault_period outage,
                                   fault_period pan_status, simulated_scenario scenario_)
    : group_name(PTZ_GROUP_NAME_PREFIX + std::to_string(group)),
      update_period_us(std::max<gint64>(1, std::llround(1e6 / SIMULATED_UPDATE_RATE / speed_))),
      speed(speed_), scenario(scenario_),
      ptz(scenario_ == simulated_scenario::move_to_preset ? SCENARIO_START : ptz_pose{})
{
  outage_fault.scheduled = outage;
  pan_status_fault.scheduled = pan_status;
  std::lock_guard<std::mutex> guard(lock);
  publish_locked();
}

bool simulated_device::fault_state::holds(double t) const
{
  return raised || (scheduled.given() && t >= scheduled.start_s &&
                    t < scheduled.start_s + scheduled.length_s);
}

simulated_device::~simulated_device()
{
  stop();
}

void simulated_device::start()
{
  {
    std::lock_guard<std::mutex> guard(lock);
    begin = std::chrono::steady_clock::now();
    running = true;
  }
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
    running = false;
  }
  wake.notify_all();
  if (thread.joinable())
    thread.join();
}

void simulated_device::run()
{
  const unsigned last_command = scenario == simulated_scenario::move_to_preset ? ZOOM_STEP : 0;
  std::unique_lock<std::mutex> guard(lock);
  for (unsigned step = 1;; ++step) {
    /* Updates keep to the device's clock, however late one of them was,
     * and come half a period out of step with a host that samples at the
     * advised interval, so that each of its samples sees one new update. */
    const auto due =
        begin + std::chrono::microseconds(update_period_us * step - update_period_us / 2);
    if (wake.wait_until(guard, due, [this] { return stopping; }))
      return;
    const double t = static_cast<double>(step) / SIMULATED_UPDATE_RATE;
    ptz.advance_to(t);
    play(step);
    publish_locked();
    if (step >= last_command) {
      /* At rest as published: under a status lag the group shows the move
       * for that much longer. */
      const ptz_head_position &now = shown.position;
      rest_steps = now.pantilt_moving() || now.zoom_moving ? 0 : rest_steps + 1;
    }
    if (rest_steps > REST_STEPS && faults_over_locked(t))
      done.store(true, std::memory_order_release);
  }
}

void simulated_device::play(unsigned step)
{
  if (scenario != simulated_scenario::move_to_preset)
    return;
  if (step == MOVE_STEP) {
    ptz_speed speed_of_move;
    speed_of_move.pantilt = MOVE_SPEED;
    ptz.absolute_move(PRESET_PAN_DEG, PRESET_TILT_DEG, std::nullopt, speed_of_move);
  } else if (step == ZOOM_STEP) {
    ptz_speed speed_of_zoom;
    speed_of_zoom.zoom = ZOOM_SPEED;
    ptz.absolute_move(std::nullopt, std::nullopt, PRESET_ZOOM, speed_of_zoom);
  }
}

bool simulated_device::faults_over_locked(double t) const
{
  for (const fault_state *state : {&outage_fault, &pan_status_fault})
    if (state->raised || t < state->scheduled.start_s + state->scheduled.length_s)
      return false;
  return true;
}

double simulated_device::camera_now_locked() const
{
  if (!running)
    return ptz.now();
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - begin;
  return since.count() * speed;
}

bool simulated_device::command(const std::function<bool(ptz_head &)> &run_command)
{
  std::lock_guard<std::mutex> guard(lock);
  /* The head is moved on to this moment first, so that the command
   * starts from where the head is now, not from the last update. */
  ptz.advance_to(camera_now_locked());
  const bool taken = run_command(ptz);
  publish_locked();
  return taken;
}

simulated_device::fault_state &simulated_device::fault_locked(simulated_fault fault)
{
  return fault == simulated_fault::outage ? outage_fault : pan_status_fault;
}

void simulated_device::raise_fault(simulated_fault fault)
{
  std::lock_guard<std::mutex> guard(lock);
  fault_locked(fault).raised = true;
  done.store(false, std::memory_order_release);
  ptz.advance_to(camera_now_locked());
  publish_locked();
}

void simulated_device::clear_fault(simulated_fault fault)
{
  std::lock_guard<std::mutex> guard(lock);
  ptz.advance_to(camera_now_locked());
  fault_state &state = fault_locked(fault);
  state.raised = false;
  const double t = ptz.now();
  if (state.holds(t))
    state.scheduled.length_s = t - state.scheduled.start_s;
  publish_locked();
}

bool simulated_device::fault_active(simulated_fault fault) const
{
  std::lock_guard<std::mutex> guard(lock);
  const fault_state &state = fault == simulated_fault::outage ? outage_fault : pan_status_fault;
  return state.holds(ptz.now());
}

void simulated_device::set_status_lag(double lag)
{
  std::lock_guard<std::mutex> guard(lock);
  lag_s = std::isfinite(lag) ? std::clamp(lag, 0.0, MAX_STATUS_LAG_S) : 0;
  ptz.advance_to(camera_now_locked());
  publish_locked();
}

double simulated_device::status_lag() const
{
  std::lock_guard<std::mutex> guard(lock);
  return lag_s;
}

void simulated_device::publish_locked()
{
  const double t = ptz.now();
  write_locked(t, lagged_locked(t));
}

const ptz_head_position &simulated_device::lagged_locked(double t)
{
  /* Snapshots closer than a millisecond are one: a flood of commands
   * keeps the history within a lag's worth of milliseconds. */
  constexpr double SAME_MOMENT_S = 1e-3;
  if (!history.empty() && t - history.back().t < SAME_MOMENT_S)
    history.back().position = ptz.position();
  else
    history.push_back({t, ptz.position()});
  /* The newest snapshot at least the lag old; the older ones are no
   * longer needed. Without one, the group keeps what it showed. */
  const double shown_until = t - lag_s + 1e-9;
  std::size_t newest = history.size();
  for (std::size_t i = 0; i < history.size() && history[i].t <= shown_until; ++i)
    newest = i;
  if (newest < history.size()) {
    shown = history[newest];
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(newest));
  }
  return shown.position;
}

void simulated_device::write_locked(double t, const ptz_head_position &now)
{
  const char *group = group_name.c_str();
  if (outage_fault.holds(t)) {
    for (const char *key : GROUP_KEYS)
      status_cache_standin_remove(group, key);
    return;
  }
  status_cache_standin_set_int(group, PTZ_GROUP_UPDATE_RATE, SIMULATED_UPDATE_RATE);
  status_cache_standin_set_int(group, PTZ_GROUP_PAN_STATUS,
                               pan_status_fault.holds(t) ? SIMULATED_UNUSABLE_STATUS
                                                         : move_status(now.pan_moving));
  status_cache_standin_set_int(group, PTZ_GROUP_TILT_STATUS, move_status(now.tilt_moving));
  status_cache_standin_set_int(group, PTZ_GROUP_ZOOM_STATUS, move_status(now.zoom_moving));
  /* The encoder's angle, unwrapped: the library folds it. */
  status_cache_standin_set_float(group, PTZ_GROUP_PAN_DEG, static_cast<float>(now.pan_deg));
  status_cache_standin_set_float(group, PTZ_GROUP_TILT_DEG, static_cast<float>(now.tilt_deg));
  status_cache_standin_set_float(group, PTZ_GROUP_ZOOM_MAG, static_cast<float>(now.magnification));
  status_cache_standin_set_int(group, PTZ_GROUP_ZOOM_DURMO, now.zoom);
}

} // namespace wsptzmd_host
