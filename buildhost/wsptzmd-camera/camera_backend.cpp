// SPDX-License-Identifier: MIT
#include "camera_backend.h"

#include "host_header.h"
#include "listen_options.h"

using namespace wsptzmd_host;

camera_backend::camera_backend(simulated_device &camera, guint32 group, rtsp_service &service,
                               const stream_place &place, const wsptzmd_filter &filter,
                               bool with_video, const video_format &video_format)
    : simulated(camera), head(camera.head()), renderer(group), rtsp(service),
      listen_address(place.address), mount(place.mount), track_filter(filter),
      video_track(with_video), format(video_format)
{
}

char *camera_backend::render_status(const char *pantilt_space_uri, const char *zoom_space_uri,
                                    std::string *error)
{
  return renderer.render(pantilt_space_uri, zoom_space_uri, error);
}

head_position camera_backend::position()
{
  /* Where the head is at this moment: a relative move that the services
   * work out from it starts from there. */
  ptz_head_position p;
  simulated.command([&p](ptz_head &h) {
    p = h.position();
    return true;
  });
  return p;
}

head_limits camera_backend::limits()
{
  return head.limits();
}

head_reply camera_backend::command(const std::function<bool(ptz_head &)> &run)
{
  return simulated.command(run) ? head_reply::done : head_reply::refused;
}

head_reply camera_backend::absolute_move(std::optional<double> pan_deg,
                                         std::optional<double> tilt_deg, std::optional<gint32> zoom,
                                         const head_speed &speed)
{
  return command([&](ptz_head &h) { return h.absolute_move(pan_deg, tilt_deg, zoom, speed); });
}

head_reply camera_backend::relative_move(std::optional<double> pan_deg,
                                         std::optional<double> tilt_deg, std::optional<gint32> zoom,
                                         const head_speed &speed)
{
  return command([&](ptz_head &h) { return h.relative_move(pan_deg, tilt_deg, zoom, speed); });
}

head_reply camera_backend::continuous_move(std::optional<double> pan, std::optional<double> tilt,
                                           std::optional<double> zoom, double timeout_s)
{
  return command([&](ptz_head &h) { return h.continuous_move(pan, tilt, zoom, timeout_s); });
}

void camera_backend::stop(bool pantilt, bool zoom)
{
  command([&](ptz_head &h) {
    h.stop(pantilt, zoom);
    return true;
  });
}

/* A preset holds where the head is at this moment, not at its last
 * update. */
bool camera_backend::set_preset(const std::string &token, const std::string &name,
                                std::string *token_out)
{
  return command([&](ptz_head &h) { return h.set_preset(token, name, token_out); }) ==
         head_reply::done;
}

head_reply camera_backend::goto_preset(const std::string &token, const head_speed &speed)
{
  bool known = false;
  const head_reply reply = command([&](ptz_head &h) {
    const std::optional<ptz_pose> pose = h.preset_pose(token);
    known = pose.has_value();
    return known && h.absolute_move(pose->pan_deg, pose->tilt_deg, pose->zoom, speed);
  });
  if (!known)
    return head_reply::no_preset;
  if (reply == head_reply::done && raiser)
    raiser->preset_invoked(token);
  return reply;
}

bool camera_backend::remove_preset(const std::string &token)
{
  return head.remove_preset(token);
}

std::vector<head_preset> camera_backend::presets()
{
  return head.presets();
}

head_reply camera_backend::goto_home(const head_speed &speed)
{
  return command([&](ptz_head &h) { return h.goto_home(speed); });
}

void camera_backend::set_home()
{
  command([](ptz_head &h) {
    h.set_home();
    return true;
  });
}

wsptzmd_filter camera_backend::filter()
{
  std::lock_guard<std::mutex> guard(lock);
  return track_filter;
}

void camera_backend::set_filter(const wsptzmd_filter &filter)
{
  {
    std::lock_guard<std::mutex> guard(lock);
    track_filter = filter;
  }
  rtsp.set_filter(filter);
  /* The first document under the new filter holds all that it lets
   * through, so that no client keeps a position it no longer gets. */
  rtsp.request_full_status();
}

void camera_backend::synchronization_point()
{
  rtsp.request_full_status();
}

std::string camera_backend::stream_uri(const std::string &host)
{
  /* The address the client reached the services at is one it can reach
   * the stream at too; without one, the address listened on. */
  std::string name = onvif::host_of_header(host);
  if (name.empty())
    name = url_host(listen_address);
  return "rtsp://" + name + ":" + std::to_string(rtsp.port()) + mount;
}
