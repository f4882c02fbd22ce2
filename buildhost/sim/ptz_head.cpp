// SPDX-License-Identifier: MIT
#include "ptz_head.h"

#include <algorithm>
#include <cmath>

namespace wsptzmd_host {

namespace {

// Drives three independent axes of a simulated pan, tilt and zoom head on one shared clock.
// Commands check their input, turn it into axis targets or velocities and plan from the current
// time; nothing moves until advance_to() carries the clock on. Timed continuous moves leave a
// deadline per axis in brake_at, which advance_to() turns into a brake. The public methods of the
// head take the same lock, while the helpers ending in _locked expect it to be held already.
enum axis_index { PAN, TILT, ZOOM };

// An absent value passes, since it means the axis is left alone.
bool finite(const std::optional<double> &value)
{
  return !value || std::isfinite(*value);
}

/* A speed fraction, or the top speed when none is given; false for one
 * outside (0, 1]. */
bool speed_fraction(const std::optional<double> &given, double *fraction)
{
  if (!given) {
    *fraction = 1;
    return true;
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(*given > 0 && *given <= 1))
    return false;
  *fraction = *given;
  return true;
}

// Zero is allowed here, unlike in speed_fraction(), because it asks for a brake. NaN is refused.
bool velocity_fraction(const std::optional<double> &given)
{
  return !given || (*given >= -1 && *given <= 1);
}

/* The angle within -180..180. */
double normalised(double deg)
{
  // The remainder is taken to the nearest whole turn, so 190 becomes -170 and 725 becomes 5.
  return std::remainder(deg, 360.0);
}

} // namespace

double ptz_magnification(const ptz_head_limits &limits, gint32 zoom)
{
  // Linear in the zoom step: 1 at step 0, magnification_max at zoom_max. The cast keeps the
  // division from truncating.
  return 1 + static_cast<double>(zoom) / limits.zoom_max * (limits.magnification_max - 1);
}

double ptz_fov_horizontal_deg(const ptz_head_limits &limits, double magnification)
{
  return limits.fov_wide_deg / magnification;
}

ptz_head::ptz_head(const ptz_pose &start, const ptz_head_limits &limits)
    : figures(limits), pan(start.pan_deg, limits.pan_accel_deg_s2, limits.settle_s),
      tilt(std::clamp(start.tilt_deg, limits.tilt_min_deg, limits.tilt_max_deg),
           limits.tilt_accel_deg_s2, limits.settle_s),
      zoom(std::clamp<gint32>(start.zoom, 0, limits.zoom_max), limits.zoom_accel, limits.settle_s)
{
}

void ptz_head::advance_to(double t)
{
  std::lock_guard<std::mutex> guard(lock);
  ptz_axis *axes[] = {&pan, &tilt, &zoom};
  for (int i = PAN; i <= ZOOM; ++i) {
    // A deadline inside the step splits it: with a deadline of 2.0 and t of 2.5, the axis runs to
    // 2.0, brakes there, and then spends 0.5 s on the braking plan. Advancing straight to t would
    // start the brake late and make the path depend on the step size.
    if (brake_at[i] && *brake_at[i] <= t) {
      axes[i]->advance_to(*brake_at[i]);
      axes[i]->brake();
      brake_at[i].reset();
    }
    axes[i]->advance_to(t);
  }
}

double ptz_head::now() const
{
  std::lock_guard<std::mutex> guard(lock);
  // Any axis would do, as all three are advanced to the same time.
  return pan.now();
}

ptz_head_position ptz_head::position() const
{
  std::lock_guard<std::mutex> guard(lock);
  ptz_head_position p;
  p.pan_deg = pan.position();
  p.pan_normalised_deg = normalised(p.pan_deg);
  p.tilt_deg = std::clamp(tilt.position(), figures.tilt_min_deg, figures.tilt_max_deg);
  p.zoom =
      std::clamp<gint32>(static_cast<gint32>(std::lround(zoom.position())), 0, figures.zoom_max);
  p.magnification = ptz_magnification(figures, p.zoom);
  p.fov_horizontal_deg = ptz_fov_horizontal_deg(figures, p.magnification);
  p.fov_vertical_deg = p.fov_horizontal_deg / figures.aspect;
  p.pan_moving = pan.moving();
  p.tilt_moving = tilt.moving();
  p.zoom_moving = zoom.moving();
  return p;
}

bool ptz_head::plan_bounded(const ptz_axis &planned) const
{
  // An infinite rest time fails the comparison, so a move too slow to plan is refused as well.
  return planned.rest_at() - planned.now() <= figures.move_max_s;
}

// The caller holds the lock, which is not recursive. Tilt and zoom targets are clamped to their
// ends, whereas pan may take any finite angle.
bool ptz_head::move_locked(std::optional<double> pan_target, std::optional<double> tilt_target,
                           std::optional<double> zoom_target, const ptz_speed &speed)
{
  double pantilt_fraction, zoom_fraction;
  if (!finite(pan_target) || !finite(tilt_target) || !finite(zoom_target) ||
      !speed_fraction(speed.pantilt, &pantilt_fraction) ||
      !speed_fraction(speed.zoom, &zoom_fraction))
    return false;
  /* Each axis is planned on a copy first: a move that one axis cannot
   * make changes none of them. */
  ptz_axis next_pan = pan, next_tilt = tilt, next_zoom = zoom;
  if (pan_target)
    next_pan.move_to(*pan_target, pantilt_fraction * figures.pan_speed_max_deg_s);
  if (tilt_target)
    next_tilt.move_to(std::clamp(*tilt_target, figures.tilt_min_deg, figures.tilt_max_deg),
                      pantilt_fraction * figures.tilt_speed_max_deg_s);
  if (zoom_target)
    next_zoom.move_to(std::clamp(*zoom_target, 0.0, static_cast<double>(figures.zoom_max)),
                      zoom_fraction * figures.zoom_speed_max);
  // Only axes given a target are checked: an untouched pan may be in an endless run, whose rest
  // time is infinite, and must not block a tilt or zoom move.
  if ((pan_target && !plan_bounded(next_pan)) || (tilt_target && !plan_bounded(next_tilt)) ||
      (zoom_target && !plan_bounded(next_zoom)))
    return false;
  const std::optional<double> *targets[] = {&pan_target, &tilt_target, &zoom_target};
  ptz_axis *axes[] = {&pan, &tilt, &zoom};
  const ptz_axis *planned[] = {&next_pan, &next_tilt, &next_zoom};
  // Committing also drops the axis's deadline, or an earlier timed run would brake the new move
  // midway.
  for (int i = PAN; i <= ZOOM; ++i) {
    if (!*targets[i])
      continue;
    *axes[i] = *planned[i];
    brake_at[i].reset();
  }
  return true;
}

bool ptz_head::absolute_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                             std::optional<gint32> zoom_steps, const ptz_speed &speed)
{
  std::lock_guard<std::mutex> guard(lock);
  std::optional<double> pan_target;
  // With the pan at 350 and 10 asked for, the difference of -340 normalises to 20, so the target
  // is 370 and the head turns 20 degrees forward.
  if (pan_deg) {
    if (!std::isfinite(*pan_deg))
      return false;
    /* The short way round from where the pan is now, in the encoder's
     * unwrapped angle. */
    pan_target = pan.position() + normalised(*pan_deg - pan.position());
  }
  std::optional<double> zoom_target;
  if (zoom_steps)
    zoom_target = *zoom_steps;
  return move_locked(pan_target, tilt_deg, zoom_target, speed);
}

bool ptz_head::relative_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                             std::optional<gint32> zoom_steps, const ptz_speed &speed)
{
  std::lock_guard<std::mutex> guard(lock);
  std::optional<double> pan_target, tilt_target, zoom_target;
  // Not normalised: a relative pan of 720 makes two full turns, if move_max_s allows.
  if (pan_deg)
    pan_target = pan.position() + *pan_deg;
  if (tilt_deg)
    tilt_target = tilt.position() + *tilt_deg;
  // Counts from the nearest whole step, and adds in double so that a large step count cannot
  // overflow before the clamp.
  if (zoom_steps)
    zoom_target = std::lround(zoom.position()) + static_cast<double>(*zoom_steps);
  return move_locked(pan_target, tilt_target, zoom_target, speed);
}

bool ptz_head::continuous_move(std::optional<double> pan_v, std::optional<double> tilt_v,
                               std::optional<double> zoom_v, double timeout_s)
{
  std::lock_guard<std::mutex> guard(lock);
  // Everything is checked before the first axis changes, so a refused call leaves the head as it
  // was.
  if (!velocity_fraction(pan_v) || !velocity_fraction(tilt_v) || !velocity_fraction(zoom_v) ||
      !(timeout_s >= 0 && std::isfinite(timeout_s)))
    return false;
  // Zero means no deadline: the motion lasts until another command or, for tilt and zoom, the end
  // of travel.
  const std::optional<double> deadline =
      timeout_s > 0 ? std::optional<double>(pan.now() + timeout_s) : std::nullopt;
  if (pan_v) {
    if (*pan_v == 0)
      pan.brake();
    else
      pan.run_at(*pan_v * figures.pan_speed_max_deg_s);
    // Overwrites the deadline of an earlier run, also when the new one has none.
    brake_at[PAN] = *pan_v == 0 ? std::nullopt : deadline;
  }
  /* Tilt and zoom have ends: running towards one is a move onto it at
   * the velocity's speed. */
  struct bounded {
    // References, so the loop below acts on the head's own axes.
    const std::optional<double> &velocity;
    ptz_axis &axis;
    double low, high, top_speed;
    int index;
  } others[] = {
      {tilt_v, tilt, figures.tilt_min_deg, figures.tilt_max_deg, figures.tilt_speed_max_deg_s,
       TILT},
      {zoom_v, zoom, 0, static_cast<double>(figures.zoom_max), figures.zoom_speed_max, ZOOM},
  };
  for (bounded &b : others) {
    if (!b.velocity)
      continue;
    // A tilt velocity of -0.5 becomes a move to tilt_min_deg at half the top speed, which slows
    // down before the end instead of hitting it.
    if (*b.velocity == 0)
      b.axis.brake();
    else
      b.axis.move_to(*b.velocity > 0 ? b.high : b.low, std::fabs(*b.velocity) * b.top_speed);
    brake_at[b.index] = *b.velocity == 0 ? std::nullopt : deadline;
  }
  return true;
}

void ptz_head::stop(bool pantilt, bool zoom_axis)
{
  std::lock_guard<std::mutex> guard(lock);
  // Braking only plans the slowdown; the axes come to rest as later calls of advance_to() play it
  // out.
  if (pantilt) {
    pan.brake();
    tilt.brake();
    brake_at[PAN].reset();
    brake_at[TILT].reset();
  }
  if (zoom_axis) {
    zoom.brake();
    brake_at[ZOOM].reset();
  }
}

// The caller holds the lock. The pan is given within one turn, so whole turns made so far are not
// kept in the pose.
ptz_pose ptz_head::pose_locked() const
{
  ptz_pose pose;
  pose.pan_deg = normalised(pan.position());
  pose.tilt_deg = std::clamp(tilt.position(), figures.tilt_min_deg, figures.tilt_max_deg);
  pose.zoom =
      std::clamp<gint32>(static_cast<gint32>(std::lround(zoom.position())), 0, figures.zoom_max);
  return pose;
}

} // namespace wsptzmd_host
