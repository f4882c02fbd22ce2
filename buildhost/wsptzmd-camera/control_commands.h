// SPDX-License-Identifier: MIT
/*
 * The commands of wsptzmd-camera's control channel: one JSON object a
 * line, such as {"command": "outage", "active": true}, each carried out at
 * once on the camera and answered with one JSON line, {"ok": true, ...} or
 * {"ok": false, "error": "..."}, and reported on stderr in one line. What
 * the camera offers a test script: device faults (a status-cache outage,
 * an unusable pan status, a lagging status), a motion alarm, planned
 * faults and delays of the services, a skewed clock, and a joystick.
 */
#ifndef WSPTZMD_CAMERA_CONTROL_COMMANDS_H
#define WSPTZMD_CAMERA_CONTROL_COMMANDS_H

#include <string>

#include <glib.h>

#include "operation_faults.h"
#include "simulated_device.h"

/* The longest status lag (of the camera's clock, which --speed runs
 * faster) and clock skew a command may ask for. */
constexpr guint MAX_STATUS_LAG_MS = static_cast<guint>(wsptzmd_host::MAX_STATUS_LAG_S * 1000);
constexpr double MAX_CLOCK_SKEW_S = 10.0 * 366 * 24 * 3600;

/* What the commands act on; called on the thread that reads the channel. */
class camera_controls {
public:
  virtual ~camera_controls() = default;
  virtual void set_outage(bool active) = 0;
  virtual void set_unusable_pan_status(bool active) = 0;
  virtual void set_status_lag(guint ms) = 0;
  virtual void set_motion(bool active) = 0;
  /* The camera's clock runs `seconds` ahead of the machine's (behind when
   * negative). */
  virtual void set_clock_skew(double seconds) = 0;
  /* Velocities as fractions -1..1 of the head's top speeds, held until the
   * next joystick command; all 0: the stick is let go and the head stops. */
  virtual void joystick(double pan, double tilt, double zoom) = 0;
  virtual operation_faults &faults() = 0;
};

/* Carries out the command of one line (without its newline) and returns
 * the answer line (without a newline). */
std::string run_control_command(camera_controls &controls, const char *line, gsize length);

#endif
