// SPDX-License-Identifier: MIT
#include "camera_events.h"

#include <cmath>

#include "attached_source.h"
#include "services.h"

using namespace wsptzmd_host;

namespace {

/* Often enough to see each published update of the head (10 a second). */
constexpr guint WATCH_MS = 50;
/* A preset whose move the watch never saw ends this long after it. */
constexpr double UNSEEN_MOVE_S = 1.0;
constexpr double SAME_DEGREES = 0.01;

gboolean watch_tick(gpointer data)
{
  static_cast<camera_events *>(data)->observe();
  return G_SOURCE_CONTINUE;
}

const char *move_status(bool moving)
{
  return moving ? "MOVING" : "IDLE";
}

} // namespace

// Publishes the starting states before the timer exists, so that observe has a first alarm state
// to compare with. The timer runs on whichever thread runs the caller's default context.
camera_events::camera_events(ptz_head &ptz, onvif::event_hub &events,
                             std::vector<fault_period> motion_alarms)
    : head(ptz), hub(events), alarms(std::move(motion_alarms))
{
  const ptz_head_position p = head.position();
  publish_move(p.pantilt_moving(), p.zoom_moving);
  scheduled = scheduled_alarm();
  set_motion_alarm(scheduled);
  watch = g_timeout_source_new(WATCH_MS);
  g_source_set_callback(watch, watch_tick, this, nullptr);
  g_source_attach(watch, g_main_context_get_thread_default());
}

camera_events::~camera_events()
{
  // The timer holds a plain pointer to this object and so must not outlive it.
  clear_source(&watch);
}

// Must not take the lock: observe calls this while holding it, and a std::mutex cannot be locked
// twice by one thread.
void camera_events::set_motion_alarm(bool on)
{
  hub.publish(onvif::event_topic::motion_alarm, {{"Source", onvif::VIDEO_SOURCE_TOKEN}},
              {{"State", on ? "true" : "false"}}, g_get_real_time());
}

// Looks the token up among the head's presets and publishes nothing when it is unknown.
void camera_events::preset_invoked(const std::string &token)
{
  for (const ptz_preset &p : head.presets()) {
    if (p.token != token)
      continue;
    std::lock_guard<std::mutex> guard(lock);
    /* A preset not reached before the next one was asked for. */
    if (preset)
      publish_preset(onvif::event_topic::preset_aborted, preset->preset);
    // Keeps a copy of the preset, so the closing event can still be published, and the pose
    // compared, after the preset is changed or removed.
    preset = preset_move{p, head.now(), false};
    publish_preset(onvif::event_topic::preset_invoked, p);
    return;
  }
}

void camera_events::publish_preset(onvif::event_topic topic, const ptz_preset &p)
{
  hub.publish(topic, {{"PTZConfigurationToken", onvif::PTZ_CONFIGURATION_TOKEN}},
              {{"PresetToken", p.token}, {"PresetName", p.name}}, g_get_real_time());
}

void camera_events::publish_move(bool pantilt_moving, bool zoom_moving)
{
  hub.publish(onvif::event_topic::move_status,
              {{"PTZConfigurationToken", onvif::PTZ_CONFIGURATION_TOKEN}},
              {{"PanTilt", move_status(pantilt_moving)}, {"Zoom", move_status(zoom_moving)}},
              g_get_real_time());
}

bool camera_events::at_preset(const ptz_preset &p) const
{
  const ptz_head_position now = head.position();
  // Takes the shorter way round the circle: a head at 0 and a preset at 359.995 differ by
  // -359.995, which becomes 0.005 and so counts as the same place.
  const double pan = std::remainder(now.pan_normalised_deg - p.pose.pan_deg, 360.0);
  return std::fabs(pan) < SAME_DEGREES &&
         std::fabs(now.tilt_deg - p.pose.tilt_deg) < SAME_DEGREES && now.zoom == p.pose.zoom;
}

bool camera_events::scheduled_alarm() const
{
  const double t = head.now();
  // The end of a period is outside it: a start of 10 and a length of 5 raise the alarm from 10 up
  // to, but not at, 15. Overlapping periods act as one.
  for (const fault_period &a : alarms)
    if (a.given() && t >= a.start_s && t < a.start_s + a.length_s)
      return true;
  return false;
}

void camera_events::observe()
{
  const ptz_head_position p = head.position();
  const bool moving = p.pantilt_moving() || p.zoom_moving;
  /* The hub raises a property only when its state changes. */
  publish_move(p.pantilt_moving(), p.zoom_moving);
  std::lock_guard<std::mutex> guard(lock);
  if (preset) {
    preset->seen_moving = preset->seen_moving || moving;
    // A move that was seen ends at the first look that finds the head at rest. A preset at the
    // head's present place causes no move to see, so it is settled by time instead, once more than
    // a second has passed.
    if (!moving && (preset->seen_moving || head.now() - preset->invoked_at > UNSEEN_MOVE_S)) {
      publish_preset(at_preset(preset->preset) ? onvif::event_topic::preset_reached
                                               : onvif::event_topic::preset_aborted,
                     preset->preset);
      preset.reset();
    }
  }
  /* Only the edges of a scheduled period: a run-time alarm stands until
   * the schedule next changes. */
  const bool now_scheduled = scheduled_alarm();
  // For a period from 10 to 15, an alarm cleared by hand at 12 stays cleared, and at 15 the edge
  // publishes false once more.
  if (now_scheduled != scheduled) {
    scheduled = now_scheduled;
    set_motion_alarm(scheduled);
  }
}
