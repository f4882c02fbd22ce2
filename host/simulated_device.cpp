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
 * The scenario, in updates of the device (10 per second): the head rests,
 * then moves to a preset across the 180 degree wrap while it zooms in, holds
 * at the preset while its drives settle, and reports idle again.
 */
constexpr unsigned MOVE_START = 10; /* 1 s idle */
constexpr unsigned MOVE_END = 40;   /* 3 s move */
constexpr unsigned ZOOM_START = 15; /* the zoom runs within the move */
constexpr unsigned ZOOM_END = 35;
constexpr unsigned SETTLED = 45;      /* 0.5 s hold, still reported as moving */
constexpr unsigned SCENARIO_END = 50; /* 0.5 s at rest before the end is announced */

/* The head reports its pan as an unwrapped encoder angle: the move from 150
 * to 210 degrees crosses 180, which the library folds into -180..180. */
constexpr float PAN_FROM = 150.0f, PAN_TO = 210.0f;
constexpr float TILT_FROM = -10.0f, TILT_TO = -30.0f;
constexpr gint32 DURMO_FROM = 0, DURMO_TO = 6000;
constexpr float DURMO_MAX = 9999.0f;
constexpr float MAX_MAG = 20.0f; /* optical zoom at ZOOM_DURMO 9999 */

constexpr gint32 IDLE = 0, MOVING = 1;

/* Every value of the group, for an outage. */
constexpr const char *GROUP_KEYS[] = {"UPDATE_RATE", "PAN_STATUS", "TILT_STATUS", "ZOOM_STATUS",
                                      "PAN_DEG",     "TILT_DEG",   "ZOOM_MAG",    "ZOOM_DURMO"};

/* Progress 0..1 of a phase at `step`, eased in and out so that the drives
 * accelerate and brake smoothly. */
float progress(unsigned step, unsigned from, unsigned to)
{
  if (step <= from)
    return 0.0f;
  if (step >= to)
    return 1.0f;
  const float s = static_cast<float>(step - from) / static_cast<float>(to - from);
  return s * s * (3.0f - 2.0f * s);
}

} // namespace

simulated_device::simulated_device(guint32 group, double speed, fault_period outage,
                                   fault_period pan_status)
    : group_name("PTZ_POSITION_IS" + std::to_string(group)),
      update_period_us(std::max<gint64>(1, std::llround(1e6 / SIMULATED_UPDATE_RATE / speed))),
      outage_steps(steps_of(outage)), pan_status_steps(steps_of(pan_status)),
      last_step(std::max({SCENARIO_END, outage_steps.end, pan_status_steps.end}))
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
  std::unique_lock<std::mutex> guard(lock);
  for (unsigned step = 1;; ++step) {
    /* Updates keep to the device's clock, however late one of them was,
     * and come half a period out of step with a host that samples at the
     * advised interval, so that each of its samples sees one new update. */
    const auto due =
        begin + std::chrono::microseconds(update_period_us * step - update_period_us / 2);
    if (wake.wait_until(guard, due, [this] { return stopping; }))
      return;
    publish(step);
    if (step >= last_step)
      done.store(true, std::memory_order_release);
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
  const float move = progress(step, MOVE_START, MOVE_END);
  const float zoom = progress(step, ZOOM_START, ZOOM_END);
  const bool head_moving = step > MOVE_START && step < SETTLED;
  const bool zoom_moving = step > ZOOM_START && step < ZOOM_END;

  const gint32 durmo =
      DURMO_FROM +
      static_cast<gint32>(std::lround(static_cast<float>(DURMO_TO - DURMO_FROM) * zoom));
  /* Magnification follows the zoom position: 1 at 0, MAX_MAG at 9999. */
  const float mag = 1.0f + static_cast<float>(durmo) / DURMO_MAX * (MAX_MAG - 1.0f);

  status_cache_standin_set_int(group, "UPDATE_RATE", SIMULATED_UPDATE_RATE);
  status_cache_standin_set_int(group, "PAN_STATUS",
                               pan_status_steps.holds(step) ? SIMULATED_UNUSABLE_STATUS
                               : head_moving                ? MOVING
                                                            : IDLE);
  status_cache_standin_set_int(group, "TILT_STATUS", head_moving ? MOVING : IDLE);
  status_cache_standin_set_int(group, "ZOOM_STATUS", zoom_moving ? MOVING : IDLE);
  status_cache_standin_set_float(group, "PAN_DEG", PAN_FROM + (PAN_TO - PAN_FROM) * move);
  status_cache_standin_set_float(group, "TILT_DEG", TILT_FROM + (TILT_TO - TILT_FROM) * move);
  status_cache_standin_set_float(group, "ZOOM_MAG", mag);
  status_cache_standin_set_int(group, "ZOOM_DURMO", durmo);
}

} // namespace wsptzmd_host
