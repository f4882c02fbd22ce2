/* SPDX-License-Identifier: MIT */
/*
 * The simulated camera: its PTZ head (ptz_head) published in the
 * status-cache stand-in the way the firmware does: a thread moves the head
 * on and writes the whole group at the device's own update rate while the
 * host samples it. It can play a scripted move as commands to the head.
 * A command from outside takes effect at the camera's present moment and
 * is published before the call returns, as a camera that answers only
 * once its status says so.
 *
 * Its faults: an outage, in which the group is gone from the status cache
 * so that every read comes back short; an unusable pan status; and a
 * status lag, in which the group shows what the head did some time
 * before. The first two come in periods of its own clock given at start,
 * and all three can be raised and cleared while it runs.
 */
#ifndef WSPTZMD_HOST_SIMULATED_DEVICE_H
#define WSPTZMD_HOST_SIMULATED_DEVICE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <glib.h>

#include "ptz_group.h"
#include "ptz_head.h"

namespace wsptzmd_host {

/* Updates per second, as the device reports it in UPDATE_RATE. */
constexpr gint32 SIMULATED_UPDATE_RATE = 10;

/* The pan status the head reports during a pan-status fault: the first
 * code past the usable ones. */
constexpr gint32 SIMULATED_UNUSABLE_STATUS = PTZ_GROUP_STATUS_UNKNOWN + 1;

/* A period of the simulated camera's own clock, in seconds from its start
 * (which --speed makes run faster than the wall clock). */
struct fault_period {
  double start_s = 0;
  double length_s = 0; /* 0: no fault */
  bool given() const { return length_s > 0; }
};

/* The faults that can be raised and cleared while the camera runs. */
enum class simulated_fault { outage, pan_status };

/* The longest status lag, in seconds of the camera's clock. */
constexpr double MAX_STATUS_LAG_S = 10;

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

  /* Runs `command` on the head at the camera's present moment and
   * publishes the head before it returns (unless a status lag holds it
   * back), so that a read after this call sees the command's effect.
   * Returns what `command` returned. Any thread. */
  bool command(const std::function<bool(ptz_head &)> &command);

  /* Raises a fault until it is cleared; clearing also ends a period given
   * at start that is under way, not one still to come. Published at once;
   * any thread. */
  void raise_fault(simulated_fault fault);
  void clear_fault(simulated_fault fault);
  bool fault_active(simulated_fault fault) const;

  /* From now on the group shows what the head did `lag_s` seconds of the
   * camera's clock before (0 to MAX_STATUS_LAG_S, clamped; 0: at once);
   * until the head has that much past, the group keeps what it showed.
   * Any thread. */
  void set_status_lag(double lag_s);
  double status_lag() const;

private:
  struct fault_state {
    fault_period scheduled;
    bool raised = false;
    bool holds(double t) const;
  };
  struct snapshot {
    double t = 0;
    ptz_head_position position;
  };

  void run();
  void play(unsigned step);
  double camera_now_locked() const;
  bool faults_over_locked(double t) const;
  fault_state &fault_locked(simulated_fault fault);
  void publish_locked();
  const ptz_head_position &lagged_locked(double t);
  void write_locked(double t, const ptz_head_position &now);

  std::string group_name;
  gint64 update_period_us;
  double speed;
  simulated_scenario scenario;
  ptz_head ptz;
  unsigned rest_steps = 0; /* updates at rest since the scenario's last command */
  std::thread thread;
  mutable std::mutex lock; /* everything below, and every write of the group */
  std::condition_variable wake;
  bool stopping = false;
  bool running = false;
  std::chrono::steady_clock::time_point begin;
  fault_state outage_fault, pan_status_fault;
  double lag_s = 0;
  /* The head as published or to be published, oldest first: all the past
   * a status lag needs, and no more. */
  std::deque<snapshot> history;
  snapshot shown;
  std::atomic<bool> done{false};
};

} // namespace wsptzmd_host

#endif
