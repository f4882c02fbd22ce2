// SPDX-License-Identifier: MIT
/*
 * The events the simulated camera raises, published into the events
 * service's hub: the head's move status as it changes (watched on the
 * main loop), a preset invoked and then reached or aborted, and a motion
 * alarm raised by the tester, at the times the options give or at run
 * time.
 */
#ifndef WSPTZMD_CAMERA_CAMERA_EVENTS_H
#define WSPTZMD_CAMERA_CAMERA_EVENTS_H

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "event_hub.h"
#include "ptz_head.h"
#include "simulated_device.h"

class camera_events {
public:
  /* Watches `head` on the thread-default main context; `motion_alarms`
   * are periods of the head's clock in which the alarm is raised. Both
   * the head and the hub must outlive it. */
  camera_events(wsptzmd_host::ptz_head &head, onvif::event_hub &hub,
                std::vector<wsptzmd_host::fault_period> motion_alarms);
  ~camera_events();
  camera_events(const camera_events &) = delete;
  camera_events &operator=(const camera_events &) = delete;

  /* Raises or clears the motion alarm now; any thread. */
  void set_motion_alarm(bool on);

  /* The head took a GotoPreset: Invoked now, Reached or Aborted when it
   * comes to rest. Any thread. */
  void preset_invoked(const std::string &token);

  /* One look at the head (the watch's timer calls it). */
  void observe();

private:
  struct preset_move {
    wsptzmd_host::ptz_preset preset;
    double invoked_at = 0; /* the head's clock */
    bool seen_moving = false;
  };
  void publish_preset(onvif::event_topic topic, const wsptzmd_host::ptz_preset &preset);
  void publish_move(bool pantilt_moving, bool zoom_moving);
  bool at_preset(const wsptzmd_host::ptz_preset &preset) const;
  bool scheduled_alarm() const;

  wsptzmd_host::ptz_head &head;
  onvif::event_hub &hub;
  const std::vector<wsptzmd_host::fault_period> alarms;
  GSource *watch = nullptr;
  std::mutex lock; /* what follows */
  std::optional<preset_move> preset;
  bool scheduled = false;
};

#endif
