// SPDX-License-Identifier: MIT
#include "device_controls.h"

#include <cmath>

using namespace wsptzmd_host;

namespace {

void set_fault(simulated_device &device, simulated_fault fault, bool active)
{
  if (active)
    device.raise_fault(fault);
  else
    device.clear_fault(fault);
}

} // namespace

void device_controls::set_outage(bool active)
{
  set_fault(device, simulated_fault::outage, active);
}

void device_controls::set_unusable_pan_status(bool active)
{
  set_fault(device, simulated_fault::pan_status, active);
}

void device_controls::set_status_lag(guint ms)
{
  // Dividing by 1000.0 keeps the fraction: 250 ms becomes 0.25 s, where an integer division would
  // give 0.
  device.set_status_lag(ms / 1000.0);
}

void device_controls::set_motion(bool active)
{
  events.set_motion_alarm(active);
}

void device_controls::set_clock_skew(double seconds)
{
  // Rounded to the nearest microsecond, not cut: -0.25 s becomes -250000. The command's limit of
  // 316224000 s is about 3.2e14 microseconds, well inside a gint64.
  backend.device().set_clock_offset_us(static_cast<gint64>(std::llround(seconds * 1e6)));
}

// The test is for exact zeros, so 0.01 on one axis still counts as a move.
void device_controls::joystick(double pan, double tilt, double zoom)
{
  /* Let go, the stick stops the head where it is, as a stop would. */
  if (pan == 0 && tilt == 0 && zoom == 0)
    backend.stop(true, true);
  else
    backend.continuous_move(pan, tilt, zoom, 0);
}
