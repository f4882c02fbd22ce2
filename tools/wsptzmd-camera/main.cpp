// SPDX-License-Identifier: MIT
/*
 * wsptzmd-camera: a simulated ONVIF PTZ camera. One process, one head: the
 * ONVIF services move it and answer GetStatus from the library's render,
 * and the RTSP server streams a picture of where it points beside the PTZ
 * metadata track, sampled through the library from the same status-cache
 * group.
 */
#include <algorithm>
#include <clocale>
#include <memory>

#include <gst/gst.h>

#include "camera.h"
#include "library_messages.h"
#include "options.h"
#include "report.h"
#include "simulated_device.h"
#include "video.h"

using namespace wsptzmd_host;

namespace {

struct free_handle {
  void operator()(wsptzmd_handle *h) const { wsptzmd_free(h); }
};

/*
 * Sets the group up once before serving, so that a group that cannot be
 * served is reported at start rather than to the first client. Fills the
 * interval the device advises (ms, 0: none). Returns 0 or the exit status.
 */
int check_group(const device_options &device, gint32 *advised_ms)
{
  library_message_capture capture;
  wsptzmd_handle *raw = nullptr;
  if (!wsptzmd_init(&raw, device.group, device.pantilt_space.c_str(), device.zoom_space.c_str(),
                    &device.filter)) {
    char *reason = capture.take();
    if (!reason) {
      report("the library does not recognise the space URIs");
      return EXIT_USAGE;
    }
    report("cannot set up group %u: %s", device.group, reason);
    g_free(reason);
    return EXIT_RUN_FAILURE;
  }
  std::unique_ptr<wsptzmd_handle, free_handle> h(raw);
  *advised_ms = wsptzmd_get_sampling_interval(h.get());
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  std::setlocale(LC_ALL, "");
  g_set_prgname("wsptzmd-camera");
  camera_options options;
  const int parsed = parse_camera_options(argc, argv, &options);
  if (parsed != 0)
    return parsed;
  const device_options &device = options.device;

  gst_init(nullptr, nullptr);
  if (!register_metadata_elements())
    return EXIT_RUN_FAILURE;
  if (options.video == video_kind::h264 && !prepare_video())
    return EXIT_RUN_FAILURE;

  /* The head rests at home until a client moves it. */
  auto head = std::make_unique<simulated_device>(device.group, device.speed, device.outage,
                                                 device.pan_status, simulated_scenario::none);
  head->start();

  gint32 advised_ms = 0;
  if (const int status = check_group(device, &advised_ms))
    return status;

  source_settings source;
  source.group = device.group;
  source.pantilt_space = device.pantilt_space;
  source.zoom_space = device.zoom_space;
  source.filter = (device.filter.status ? 1u : 0u) | (device.filter.position ? 2u : 0u);
  const gint64 interval_us = sampling_interval_us(device, advised_ms);
  if (interval_us <= 0) {
    report("group %u reports no update rate, so there is no advised interval: give --interval MS",
           device.group);
    return EXIT_USAGE;
  }
  if (device.interval_ms > 0 || device.speed != 1.0)
    source.interval_ms = static_cast<guint>(std::max<gint64>(1, (interval_us + 500) / 1000));

  const int status = run_camera(options, source, *head);
  head->stop();
  head.reset();
  gst_deinit();
  return status;
}
