/* SPDX-License-Identifier: MIT */
/*
 * The simulated camera: its PTZ head (ptz_head) published in the
 * status-cache stand-in the way the firmware does: a thread moves the head
 * on and writes the whole group at the device's own update rate while the
 * host samples it. It can play a scripted move as commands to the head,
 * and two faults on its own clock: an outage, in which the group is gone
 * from the status cache so that every read comes back short, and a period
 * in which the head reports an unusable pan status.
 */
#ifndef WSPTZMD_HOST_SIMULATED_DEVICE_H
#define WSPTZMD_HOST_SIMULATED_DEVICE_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <glib.h>

#include "ptz_head.h"

namespace wsptzmd_host {

/* Updates per second, as the device reports it in UPDATE_RATE. */
constexpr gint32 SIMULATED_UPDATE_RATE = 10;

/* The pan status the head reports during a pan-status fault: outside the
 * codes 0..2 that the status cache uses. */
constexpr gint32 SIMULATED_UNUSABLE_STATUS = 3;

/* A period of the simulated camera's own clock, in seconds from its start
 * (which --speed makes run faster than the wall clock). */
struct fault_period {
  double start_s = 0;
  double length_s = 0; /* 0: no fault */
  bool given() const { return length_s > 0; }
};

/* What the head does by itself. */
enum class simulated_scenario {
  /* Rests a second, moves to a preset across the 180 degree wrap while it
   * zooms in, settles and rests. */
  move_to_preset,
  /* Rests at its home position until commanded. */
  none,
};

class simulated_device {
public:
  /* Writes the head's first state into `group` of the stand-in (or, if an
   * outage covers the start, leaves the group out). `speed` runs the
   * camera's clock that many times faster than the wall clock. */
  simulated_device(guint32 group, double speed, fault_period outage = {},
                   fault_period pan_status = {},
                   simulated_scenario scenario = simulated_scenario::move_to_preset);
  ~simulated_device();
  simulated_device(const simulated_device &) = delete;
  simulated_device &operator=(const simulated_device &) = delete;

  /* Plays the scenario on its own thread, with the host's stop signals
   * blocked there; after its end the head stays idle, still updating,
   * until stop(). */
  void start();
  void stop();

  /* True once the scenario's last command has been played, the head has
   * been published at rest for a moment, and every fault is over: a
   * sample taken after this sees the head at rest. */
  bool scenario_done() const { return done.load(std::memory_order_acquire); }

  /* The head, for commands from any thread. Its clock is the camera's
   * (seconds since start(), times the speed) and runs only between
   * start() and stop(): a command before start() begins at time 0. */
  ptz_head &head() { return ptz; }

private:
  struct step_range {
    unsigned first = 0, end = 0; /* updates first .. end-1 */
    bool holds(unsigned step) const { return step >= first && step < end; }
  };
  static step_range steps_of(const fault_period &period);

  void run();
  void play(unsigned step);
  void publish(unsigned step);

  std::string group_name;
  gint64 update_period_us;
  step_range outage_steps, pan_status_steps;
  simulated_scenario scenario;
  ptz_head ptz;
  unsigned rest_steps = 0; /* updates at rest since the scenario's last command */
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  bool stopping = false;
  std::atomic<bool> done{false};
};

} // namespace wsptzmd_host

#endif
