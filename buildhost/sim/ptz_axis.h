// SPDX-License-Identifier: MIT
/*
 * One drive of the simulated head: a position that changes only through a
 * profile of constant accelerations, so that its speed never changes
 * faster than the drive's acceleration allows. A move to a target
 * accelerates, cruises at the move's speed and brakes to rest on the
 * target (a trapezoid, or a triangle when the move is short), starting from
 * whatever speed the drive has, even the wrong way; a run at a velocity
 * ramps to it and keeps it. The drive is a pure function of its own clock:
 * advance_to() moves it on, and every command starts at the time it was
 * last advanced to.
 */
#ifndef WSPTZMD_HOST_PTZ_AXIS_H
#define WSPTZMD_HOST_PTZ_AXIS_H

#include <array>

namespace wsptzmd_host {

class ptz_axis {
public:
  /* A drive at rest at `position` at time 0; `accel` (units/s^2, > 0)
   * bounds every change of speed, and after a move it is reported moving
   * for `settle_s` more while it settles. */
  ptz_axis(double position, double accel, double settle_s);

  /* Moves the clock on to `t` (seconds); an earlier time is ignored. */
  void advance_to(double t);
  /* A move to `target` at `speed` (units/s, > 0) at most. */
  void move_to(double target, double speed);
  /* A run at `velocity` (units/s, either sign) until the next command. */
  void run_at(double velocity);
  /* Brakes to rest as hard as the drive can. */
  void brake();

  double now() const { return clock; }
  double position() const { return pos; }
  double velocity() const { return vel; }
  /* While the drive runs, moves, brakes or settles after a move. */
  bool moving() const;
  /* Where the current move ends (its target, or where a brake stops);
   * for a run, the position now. */
  double destination() const;
  /* When the plan brings the drive to rest, settling aside: infinity for
   * a run, and for a move whose speed is too small to plan. */
  double rest_at() const;

private:
  struct phase {
    double duration = 0;
    double accel = 0;
  };
  void plan_from_now();
  void add_phase(double duration, double accel);
  void finish_plan();
  void state_at_phases(double t, double *position, double *speed) const;
  void state_at(double t, double *position, double *speed) const;

  double accel;
  double settle_s;

  /* The plan: from (start_t, start_pos, start_vel) through its phases,
   * then either rest at end_pos (a move) or the end velocity (a run). */
  double start_t = 0, start_pos, start_vel = 0;
  std::array<phase, 3> phases{};
  unsigned phase_count = 0;
  double end_t = 0, end_pos;
  bool runs = false; /* the plan ends in a run at run_vel */
  double run_vel = 0;
  double settle_end = 0; /* reported moving until then */

  double clock = 0, pos, vel = 0;
};

} // namespace wsptzmd_host

#endif
