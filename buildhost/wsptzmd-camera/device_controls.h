// SPDX-License-Identifier: MIT
/*
 * The control channel's commands on this camera: the device faults on the
 * simulated head, the motion alarm in its events, the planned faults in
 * what the services ask of it, the clock in its device state, and the
 * joystick on its head, as a person at the camera would work it.
 */
#ifndef WSPTZMD_CAMERA_DEVICE_CONTROLS_H
#define WSPTZMD_CAMERA_DEVICE_CONTROLS_H

#include "camera_backend.h"
#include "camera_events.h"
#include "control_commands.h"
#include "simulated_device.h"

class device_controls : public camera_controls {
public:
  /* All three must outlive the controls. */
  device_controls(wsptzmd_host::simulated_device &camera, camera_backend &services,
                  camera_events &raised)
      : device(camera), backend(services), events(raised)
  {
  }

  void set_outage(bool active) override;
  void set_unusable_pan_status(bool active) override;
  void set_status_lag(guint ms) override;
  void set_motion(bool active) override;
  void set_clock_skew(double seconds) override;
  void joystick(double pan, double tilt, double zoom) override;
  operation_faults &faults() override { return backend.faults(); }

private:
  wsptzmd_host::simulated_device &device;
  camera_backend &backend;
  camera_events &events;
};

#endif
