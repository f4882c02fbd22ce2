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

#include <mutex>

#include "camera_events.h"
#include "onvif_backend.h"
#include "ptz_head.h"
#include "rtsp_service.h"
#include "status_renderer.h"

/* Where the stream is served: the address listened on, the mount. */
struct stream_place {
  std::string address, mount;
};

class camera_backend : public onvif_backend {
public:
  /* The head and `rtsp` must outlive the backend; `rtsp` must be started,
   * and is called on the thread that runs its main context only. */
  camera_backend(wsptzmd_host::ptz_head &head, guint32 group, rtsp_service &rtsp,
                 const stream_place &place, const metadata_filter &filter, bool video);

  char *render_status(const char *pantilt_space_uri, const char *zoom_space_uri,
                      std::string *error) override;
  head_position position() override;
  head_limits limits() override;
  void absolute_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                     std::optional<gint32> zoom, const head_speed &speed) override;
  void relative_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                     std::optional<gint32> zoom, const head_speed &speed) override;
  void continuous_move(std::optional<double> pan, std::optional<double> tilt,
                       std::optional<double> zoom, double timeout_s) override;
  void stop(bool pantilt, bool zoom) override;
  bool set_preset(const std::string &token, const std::string &name,
                  std::string *token_out) override;
  bool goto_preset(const std::string &token, const head_speed &speed) override;
  bool remove_preset(const std::string &token) override;
  std::vector<head_preset> presets() override;
  void goto_home(const head_speed &speed) override;
  void set_home() override;
  metadata_filter filter() override;
  void set_filter(const metadata_filter &filter) override;
  void synchronization_point() override;
  std::string stream_uri(const std::string &host) override;
  bool has_video() override { return video; }
  onvif::event_hub *events() override { return hub; }

  /* The events service's hub and what raises the head's events into it;
   * both must outlive the backend. */
  void set_events(onvif::event_hub *events, camera_events *raised)
  {
    hub = events;
    raiser = raised;
  }

private:
  wsptzmd_host::ptz_head &head;
  status_renderer renderer;
  rtsp_service &rtsp;
  std::string listen_address, mount;
  std::mutex lock; /* the filter */
  metadata_filter track_filter;
  bool video;
  onvif::event_hub *hub = nullptr;
  camera_events *raiser = nullptr;
};

/* The host part of a Host header ("name", "name:port", "[v6]:port") if it
 * is a plain name or numeric address, else empty. */
std::string host_of_header(const std::string &host);

#endif
