// SPDX-License-Identifier: MIT
#include "ptz_axis.h"

#include <algorithm>
#include <cmath>

namespace wsptzmd_host {

ptz_axis::ptz_axis(double position, double accel_, double settle)
    : accel(accel_), settle_s(settle), start_pos(position), end_pos(position), pos(position)
{
}

void ptz_axis::advance_to(double t)
{
  if (!(t > clock))
    return;
  clock = t;
  state_at(t, &pos, &vel);
}

void ptz_axis::plan_from_now()
{
  start_t = end_t = clock;
  start_pos = end_pos = pos;
  start_vel = vel;
  phase_count = 0;
  runs = false;
  run_vel = 0;
}

void ptz_axis::add_phase(double duration, double phase_accel)
{
  if (!(duration > 0))
    return;
  phases[phase_count++] = {duration, phase_accel};
  end_t += duration;
}

void ptz_axis::finish_plan()
{
  /* Where the phases leave the drive; a move then rests on its target,
   * which the arithmetic of the phases meets only to its rounding. */
  double speed;
  state_at_phases(end_t, &end_pos, &speed);
  if (phase_count > 0)
    settle_end = end_t + settle_s;
}

void ptz_axis::move_to(double target, double speed)
{
  plan_from_now();
  /* The way to go once the drive's present speed is braked away: past
   * the target when it could not stop in time. */
  const double gap = target - pos;
  const double stopping = vel * std::fabs(vel) / (2 * accel);
  const double way = gap > stopping ? 1.0 : -1.0;
  /* The same move in the frame where it goes forward. */
  const double distance = way * gap, start = way * vel;
  if (start > speed) {
    /* Faster than this move allows: slow down to its speed first. */
    add_phase((start - speed) / accel, -way * accel);
    add_phase(std::max(0.0, distance - start * start / (2 * accel)) / speed, 0);
    add_phase(speed / accel, -way * accel);
  } else {
    const double full = (2 * speed * speed - start * start) / (2 * accel);
    if (distance >= full) {
      add_phase((speed - start) / accel, way * accel);
      add_phase((distance - full) / speed, 0);
      add_phase(speed / accel, -way * accel);
    } else {
      /* Too short to reach the speed: a triangle whose peak brakes onto
       * the target. */
      const double peak = std::sqrt(std::max(0.0, (2 * accel * distance + start * start) / 2));
      add_phase((peak - start) / accel, way * accel);
      add_phase(peak / accel, -way * accel);
    }
  }
  finish_plan();
  end_pos = target;
}

void ptz_axis::run_at(double velocity)
{
  plan_from_now();
  runs = true;
  run_vel = velocity;
  add_phase(std::fabs(velocity - vel) / accel, velocity > vel ? accel : -accel);
  finish_plan();
}

void ptz_axis::brake()
{
  const bool in_motion = runs || clock < end_t;
  plan_from_now();
  if (vel != 0)
    add_phase(std::fabs(vel) / accel, vel > 0 ? -accel : accel);
  else if (in_motion)
    settle_end = clock + settle_s;
  finish_plan();
}

bool ptz_axis::moving() const
{
  return runs || clock < settle_end;
}

double ptz_axis::destination() const
{
  return runs ? pos : end_pos;
}

double ptz_axis::rest_at() const
{
  if (runs || !std::isfinite(end_t))
    return HUGE_VAL;
  return end_t;
}

void ptz_axis::state_at_phases(double t, double *position, double *speed) const
{
  double p = start_pos, v = start_vel, left = t - start_t;
  for (unsigned i = 0; i < phase_count && left > 0; ++i) {
    const double dt = std::min(phases[i].duration, left);
    p += v * dt + phases[i].accel * dt * dt / 2;
    v += phases[i].accel * dt;
    left -= dt;
  }
  *position = p;
  *speed = v;
}

void ptz_axis::state_at(double t, double *position, double *speed) const
{
  if (t < end_t) {
    state_at_phases(t, position, speed);
  } else if (runs) {
    *position = end_pos + run_vel * (t - end_t);
    *speed = run_vel;
  } else {
    *position = end_pos;
    *speed = 0;
  }
}

} // namespace wsptzmd_host
