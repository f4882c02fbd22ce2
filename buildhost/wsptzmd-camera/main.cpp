// SPDX-License-Identifier: MIT
/*
 * wsptzmd-camera: a simulated ONVIF PTZ camera. One process, one head: the
 * ONVIF services move it and answer GetStatus from the library's render,
 * and the RTSP server streams a picture of where it points beside the PTZ
 * metadata track, sampled through the library from the same status-cache
 * group.
 */
#include <clocale>
#include <memory>

#include <gst/gst.h>

#include "camera.h"
#include "metadata_source.h"
#include "options.h"
#include "report.h"
#include "allocator_settings.h"
#include "simulated_device.h"
#include "video.h"

using namespace wsptzmd_host;

int main(int argc, char **argv)
{
  settle_allocator(argv);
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
  head->set_status_lag(device.status_lag_s);
  add_start_presets(head->head(), options.presets);
  head->start();

  source_settings source;
  if (const int status = metadata_source_for(device, &source))
    return status;

  const int status = run_camera(options, source, *head);
  head->stop();
  head.reset();
  gst_deinit();
  return status;
}
