// SPDX-License-Identifier: MIT
#include "camera.h"

#include <cstdio>
#include <memory>

#include "camera_backend.h"
#include "camera_events.h"
#include "control_channel.h"
#include "credentials_file.h"
#include "device_controls.h"
#include "discovery.h"
#include "identity.h"
#include "listen_options.h"
#include "main_loop.h"
#include "onvif_server.h"
#include "report.h"
#include "snapshot.h"
#include "video.h"

using namespace wsptzmd_host;

namespace {

/* The path of the profile's stream. */
constexpr const char *STREAM_MOUNT = "/profile1";

/* The stills show what the video shows, at its size; without video the
 * camera has no view to take. */
std::unique_ptr<snapshot_source> stills_for(const camera_options &options, guint32 group,
                                            double fov_wide_deg)
{
  if (options.video != video_kind::h264)
    return nullptr;
  snapshot_settings settings;
  settings.group = group;
  settings.fov_wide_deg = fov_wide_deg;
  settings.width = options.format.width;
  settings.height = options.format.height;
  return std::make_unique<snapshot_source>(settings);
}

void allow_basic(onvif_server *services, const std::string &basic_from)
{
  // An empty range means that Basic authentication was not asked for, so the services are left as
  // they started.
  if (basic_from.empty())
    return;
  g_autoptr(GInetAddressMask) mask =
      g_inet_address_mask_new_from_string(basic_from.c_str(), nullptr);
  onvif_server_allow_basic(services, mask);
}

void report_identity(const device_identity &id)
{
  report("the device is %s %s, serial number %s, MAC %s, endpoint %s",
         quote_input(id.manufacturer.c_str()).c_str(), quote_input(id.model.c_str()).c_str(),
         quote_input(id.serial.c_str()).c_str(), id.mac.c_str(), id.endpoint.c_str());
}

/* Discovery is IPv4's multicast group: an IPv6 camera is found by its
 * address alone. */
std::unique_ptr<discovery_service> discovery_for(const camera_options &options, guint http_port,
                                                 const device_state &device)
{
  if (!options.discovery)
    return nullptr;
  // A colon occurs in the text of an IPv6 address but never in a dotted IPv4 one.
  if (options.address.text.find(':') != std::string::npos) {
    report("no discovery on %s: WS-Discovery here is IPv4 only", options.address.text.c_str());
    return nullptr;
  }
  discovery_settings settings;
  settings.address = options.address.text;
  settings.http_port = http_port;
  settings.device = &device;
  auto service = std::make_unique<discovery_service>(settings);
  // A failed start is not fatal: the caller gets null, as when discovery is switched off, and the
  // camera still serves clients that know its address.
  if (!service->start())
    return nullptr;
  return service;
}

} // namespace

// Starts the parts in the order of their needs: credentials, RTSP, backend and events, ONVIF
// services, control channel, discovery. A failure on the way stops by hand what already runs and
// returns a nonzero status; a failed discovery alone does not end the run.
int run_camera(const camera_options &options, const source_settings &source,
               simulated_device &device)
{
  std::vector<credential> users;
  // Read before any port is opened, so a bad file ends the run with nothing to undo. Without a
  // file the user list stays empty.
  if (!options.credentials_file.empty() &&
      !read_credentials_file(options.credentials_file.c_str(), &users))
    return EXIT_USAGE;

  rtsp_service_settings settings;
  settings.address = options.address.text;
  settings.port = options.rtsp_port;
  settings.mount = STREAM_MOUNT;
  settings.credentials_file = options.credentials_file;
  if (options.video == video_kind::h264)
    settings.video_branch =
        video_branch(source.group, device.head().limits().fov_wide_deg, options.format);
  // The RTSP server comes first because the backend needs it started and the identity below needs
  // its port.
  rtsp_service rtsp(settings, source);
  if (const int status = rtsp.start())
    return status;

  camera_backend backend(device, source.group, rtsp, {options.address.text, STREAM_MOUNT},
                         source.filter, options.video == video_kind::h264, options.format);
  const std::unique_ptr<snapshot_source> stills =
      stills_for(options, source.group, device.head().limits().fov_wide_deg);
  // Null when there is no video; the backend then answers that it has no snapshot.
  backend.set_snapshots(stills.get());
  onvif::event_hub hub;
  // The constructor already publishes the move status and the alarm state, so the hub holds both
  // before the services start.
  camera_events events(device.head(), hub, options.motion_alarms);
  backend.set_events(&hub, &events);
  /* Before the services answer, on their own thread, the first request. */
  backend.device().set_identity(
      make_identity(options.identity, {options.address.text, options.http_port, rtsp.port()},
                    options.video == video_kind::h264));
  report_identity(backend.device().identity());
  // Used by both starts below. The second is reached only when the first succeeded, so the error
  // is still null, as GLib requires of an error that is passed in.
  g_autoptr(GError) error = nullptr;
  onvif_server *services =
      onvif_server_start(&backend, options.address.text.c_str(), options.http_port, users, &error);
  if (!services) {
    report("cannot serve the ONVIF services on %s port %u: %s", options.address.text.c_str(),
           options.http_port, error->message);
    rtsp.stop();
    return EXIT_RUN_FAILURE;
  }
  allow_basic(services, options.basic_from);
  // Declared before the channel, which keeps a reference to it: on every way out of this function
  // the channel is destroyed first.
  device_controls controls(device, backend, events);
  std::unique_ptr<control_channel> control;
  if (!options.control.empty()) {
    control = control_channel::start(options.control, controls, &error);
    if (!control) {
      // The path and the error text, which can repeat the path, are escaped before they reach the
      // log.
      report("cannot take control commands on %s: %s", quote_input(options.control.c_str()).c_str(),
             escape_input(error->message, 200).c_str());
      onvif_server_free(services);
      rtsp.stop();
      return EXIT_RUN_FAILURE;
    }
  }
  g_autofree char *device_url =
      g_strdup_printf("http://%s:%u/onvif/device_service", url_host(options.address.text).c_str(),
                      onvif_server_port(services));

  report("serving the ONVIF services on %s%s", device_url,
         users.empty() ? "" : " (WS-Security or HTTP Digest authentication)");
  report("serving the stream of group %u on %s%s%s", source.group, rtsp.url().c_str(),
         options.video == video_kind::h264 ? " (H.264 video and PTZ metadata)" : " (PTZ metadata)",
         rtsp.authenticated() ? " with Digest authentication" : "");
  // Discovery comes last, so that a client that finds the camera can reach its services at once.
  std::unique_ptr<discovery_service> discovery =
      discovery_for(options, onvif_server_port(services), backend.device());
  // Records whether discovery really runs, not whether it was asked for: an IPv6 address or a
  // failed start gives false.
  backend.set_discoverable(discovery != nullptr);
  /* The two lines on standard output: what a script waits for. */
  run_until_stopped(options.device.duration_s, [device_url, &rtsp] {
    std::printf("%s\n%s\n", device_url, rtsp.url().c_str());
    // Output to a pipe is buffered in full, so without the flush a waiting script would see
    // neither line until the program ends.
    std::fflush(stdout);
  });
  // The channel goes first, since its destructor still runs the main context and its commands
  // reach the head, the backend and the events. The RTSP server goes last, after the services
  // whose requests call into it through the backend.
  control.reset();
  discovery.reset();
  onvif_server_free(services);
  rtsp.stop();
  return 0;
}
