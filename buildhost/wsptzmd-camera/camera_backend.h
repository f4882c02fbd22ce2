// SPDX-License-Identifier: MIT
/*
 * What the ONVIF services ask of the camera, answered by the simulated
 * head, the library and the RTSP server of this process: moves go to the
 * head, GetStatus is the library's render of the group the head publishes
 * and the metadata track samples, and the track's filter and full status
 * go to the RTSP server.
 */
#ifndef WSPTZMD_CAMERA_CAMERA_BACKEND_H
#define WSPTZMD_CAMERA_CAMERA_BACKEND_H

#include <atomic>
#include <mutex>

#include "camera_events.h"
#include "onvif_backend.h"
#include "rtsp_service.h"
#include "snapshot.h"
#include "simulated_device.h"
#include "status_renderer.h"

/* Where the stream is served: the address listened on, the mount. */
struct stream_place {
  std::string address, mount;
};

class camera_backend : public onvif_backend {
public:
  /* The device and `rtsp` must outlive the backend; `rtsp` must be
   * started, and is called on the thread that runs its main context only
   * (the thread-default context of the caller here): the calls the
   * services make on it from their thread are handed to that context.
   * Commands go through the device, which publishes their effect before
   * they return. */
  camera_backend(wsptzmd_host::simulated_device &device, guint32 group, rtsp_service &rtsp,
                 const stream_place &place, const wsptzmd_filter &filter, bool video,
                 const video_format &format);

  char *render_status(const char *pantilt_space_uri, const char *zoom_space_uri,
                      std::string *error) override;
  head_position position() override;
  head_limits limits() override;
  head_reply absolute_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                           std::optional<gint32> zoom, const head_speed &speed) override;
  head_reply relative_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                           std::optional<gint32> zoom, const head_speed &speed) override;
  head_reply continuous_move(std::optional<double> pan, std::optional<double> tilt,
                             std::optional<double> zoom, double timeout_s) override;
  void stop(bool pantilt, bool zoom) override;
  bool set_preset(const std::string &token, const std::string &name,
                  std::string *token_out) override;
  head_reply goto_preset(const std::string &token, const head_speed &speed) override;
  bool remove_preset(const std::string &token) override;
  std::vector<head_preset> presets() override;
  head_reply goto_home(const head_speed &speed) override;
  void set_home() override;
  wsptzmd_filter filter() override;
  void set_filter(const wsptzmd_filter &filter) override;
  void synchronization_point() override;
  std::string stream_uri(const std::string &host) override;
  bool has_video() override { return video_track; }
  video_format video() override { return format; }
  device_state &device() override { return identity; }
  bool has_snapshot() override { return stills != nullptr; }
  bool snapshot(std::string *jpeg) override { return stills && stills->take(jpeg); }

  bool discoverable() override { return discovery; }

  /* Where the stills come from (null: none); must outlive the backend. */
  void set_snapshots(snapshot_source *source) { stills = source; }
  /* Whether discovery runs; from any thread. */
  void set_discoverable(bool on) { discovery = on; }
  onvif::event_hub *events() override { return hub; }
  planned_answer planned(const char *operation) override { return plans.take(operation); }

  /* The faults and delays a tester plans for the services. */
  operation_faults &faults() { return plans; }

  /* The events service's hub and what raises the head's events into it;
   * both must outlive the backend. */
  void set_events(onvif::event_hub *events, camera_events *raised)
  {
    hub = events;
    raiser = raised;
  }

private:
  head_reply command(const std::function<bool(wsptzmd_host::ptz_head &)> &run);

  wsptzmd_host::simulated_device &simulated;
  wsptzmd_host::ptz_head &head;
  status_renderer renderer;
  rtsp_service &rtsp;
  std::string listen_address, mount;
  std::mutex lock; /* the filter */
  wsptzmd_filter track_filter;
  bool video_track;
  video_format format;
  device_state identity; /* set once the ports are bound, before any request */
  snapshot_source *stills = nullptr;
  onvif::event_hub *hub = nullptr;
  camera_events *raiser = nullptr;
  operation_faults plans;
  std::atomic<bool> discovery{false};
};

#endif
