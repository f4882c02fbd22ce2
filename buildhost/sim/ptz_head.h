// SPDX-License-Identifier: MIT
/*
 * The simulated camera's PTZ head: three drives (pan, tilt, zoom) that
 * take the commands a PTZ service gives, with presets and a home position.
 *
 * Pan turns without end stops and is kept as the unwrapped encoder angle
 * that the firmware reports (it may leave -180..180); tilt stays within
 * its limits and zoom within the device's scale 0..zoom_max, a command
 * beyond them stopping at the end. Every move accelerates and brakes
 * within the drive's acceleration, and each drive is reported moving
 * while it moves and for a short settling time after.
 *
 * The head is a pure function of its own clock: advance_to() moves it on,
 * and a command takes effect at the time the head was last advanced to
 * (the publishing thread advances it at every update, so a command from
 * another thread starts at the latest published state). Every member is
 * thread-safe.
 */
#ifndef WSPTZMD_HOST_PTZ_HEAD_H
#define WSPTZMD_HOST_PTZ_HEAD_H

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "ptz_axis.h"
#include "ptz_group.h"

namespace wsptzmd_host {

/* What the head can do. */
struct ptz_head_limits {
  double tilt_min_deg = -90, tilt_max_deg = 90;
  double pan_speed_max_deg_s = 90; /* at pan-tilt speed 1 */
  double tilt_speed_max_deg_s = 90;
  double zoom_speed_max = 5000; /* zoom steps per second at zoom speed 1 */
  double pan_accel_deg_s2 = 180, tilt_accel_deg_s2 = 180;
  double zoom_accel = 10000; /* zoom steps per second squared */
  /* The device's zoom scale, as the status cache publishes it. */
  gint32 zoom_max = PTZ_GROUP_ZOOM_DURMO_MAX;
  double magnification_max = 20; /* at zoom_max; 1 at zoom 0 */
  double fov_wide_deg = 60;      /* horizontal field of view at magnification 1 */
  double aspect = 16.0 / 9.0;    /* horizontal over vertical field of view */
  guint max_presets = 32;
  double settle_s = 0.3; /* still reported moving after a drive stops */
  /* The longest move the head plans: one that a speed too small would
   * stretch beyond it is refused, so that every move taken ends. */
  double move_max_s = 3600;
};

/* A place the head can point at. */
struct ptz_pose {
  double pan_deg = 0;
  double tilt_deg = 0;
  gint32 zoom = 0;
};

/* Where the head is now. */
struct ptz_head_position {
  double pan_deg = 0;            /* the unwrapped encoder angle */
  double pan_normalised_deg = 0; /* the same angle within -180..180 */
  double tilt_deg = 0;
  gint32 zoom = 0; /* 0..zoom_max */
  double magnification = 1;
  double fov_horizontal_deg = 60, fov_vertical_deg = 33.75;
  bool pan_moving = false, tilt_moving = false, zoom_moving = false;
  bool pantilt_moving() const { return pan_moving || tilt_moving; }
};

/* Speeds as fractions (0, 1] of the top speeds; unset: the top speed. */
struct ptz_speed {
  std::optional<double> pantilt;
  std::optional<double> zoom;
};

struct ptz_preset {
  std::string token, name;
  ptz_pose pose; /* its pan within -180..180 */
};

class ptz_head {
public:
  explicit ptz_head(const ptz_pose &start = {}, const ptz_head_limits &limits = {});
  ptz_head(const ptz_head &) = delete;
  ptz_head &operator=(const ptz_head &) = delete;

  /* Moves the head's clock on to `t` seconds (an earlier time is
   * ignored); a continuous move whose timeout falls before `t` brakes at
   * its timeout. */
  void advance_to(double t);
  double now() const;

  ptz_head_position position() const;
  const ptz_head_limits &limits() const { return figures; }

  /*
   * Moves. An unset axis keeps its course. Each returns false and changes
   * nothing when a value is not finite, a speed lies outside (0, 1], or
   * an axis would take longer than move_max_s to get there.
   *
   * absolute_move: to a pan angle (any, taken the short way round), a
   * tilt and a zoom (both clamped to the limits). relative_move: by the
   * given amounts from where the head is, pan as far as asked (more than
   * a turn if so). continuous_move: at velocities that are fractions
   * -1..1 of the top speeds (0 brakes that axis), for `timeout_s` seconds
   * of the head's clock (0: until another command) after which the axes
   * it moves brake; tilt and zoom stop at their ends.
   */
  bool absolute_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                     std::optional<gint32> zoom, const ptz_speed &speed = {});
  bool relative_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                     std::optional<gint32> zoom, const ptz_speed &speed = {});
  bool continuous_move(std::optional<double> pan, std::optional<double> tilt,
                       std::optional<double> zoom, double timeout_s = 0);
  /* Brakes pan and tilt, and/or zoom, to rest. */
  void stop(bool pantilt, bool zoom);

  /*
   * Presets hold the head's position when they are set. set_preset: an
   * empty token makes a new preset (false when max_presets are held), a
   * given one replaces that preset's position (false when it is unknown);
   * an empty name keeps the preset's name (a new one is named after its
   * token). The token is written to *token_out (may be null).
   */
  bool set_preset(const std::string &token, const std::string &name, std::string *token_out);
  bool goto_preset(const std::string &token, const ptz_speed &speed = {});
  bool remove_preset(const std::string &token);
  std::vector<ptz_preset> presets() const;
  /* A new preset at `pose` (pan within -180..180, tilt and zoom within
   * the limits), named `name`: false when max_presets are held. */
  bool add_preset(const std::string &name, const ptz_pose &pose, std::string *token_out);
  std::optional<ptz_pose> preset_pose(const std::string &token) const;

  /* The home position: pan, tilt and zoom 0 until set_home() stores where
   * the head is. */
  void set_home();
  bool goto_home(const ptz_speed &speed = {});
  ptz_pose home() const;

private:
  bool move_locked(std::optional<double> pan_target, std::optional<double> tilt_target,
                   std::optional<double> zoom_target, const ptz_speed &speed);
  ptz_pose pose_locked() const;
  std::vector<ptz_preset>::iterator find_preset_locked(const std::string &token);
  ptz_preset *new_preset_locked();
  bool plan_bounded(const ptz_axis &planned) const;

  const ptz_head_limits figures;
  mutable std::mutex lock;
  ptz_axis pan, tilt, zoom;
  /* When each axis of a continuous move brakes (pan, tilt, zoom). */
  std::optional<double> brake_at[3];
  std::vector<ptz_preset> preset_list;
  unsigned next_preset = 1;
  ptz_pose home_pose;
};

/* The magnification at a zoom step, and the fields of view at it. */
double ptz_magnification(const ptz_head_limits &limits, gint32 zoom);
double ptz_fov_horizontal_deg(const ptz_head_limits &limits, double magnification);

} // namespace wsptzmd_host

#endif
