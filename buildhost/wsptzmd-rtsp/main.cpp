// SPDX-License-Identifier: MIT
/*
 * wsptzmd-rtsp: the PTZ status of a camera as the metadata track of an RTSP
 * server.
 *
 * gst-rtsp-server serves one shared media built from the two elements of
 * the plugin, registered in this process: the source (which samples the
 * group through the library) and the payloader. Without the device, the
 * status-cache stand-in in this process holds either a simulated PTZ head
 * or one state loaded from a file; the library reads that same stand-in.
 */
#include <clocale>
#include <memory>

#include <gst/gst.h>

#include "options.h"
#include "report.h"
#include "allocator_settings.h"
#include "metadata_source.h"
#include "server.h"
#include "simulated_device.h"
#include "state_file.h"

using namespace wsptzmd_host;

int main(int argc, char **argv)
{
  settle_allocator(argv);
  std::setlocale(LC_ALL, "");
  g_set_prgname("wsptzmd-rtsp");
  rtsp_options options;
  const int parsed = parse_rtsp_options(argc, argv, &options);
  if (parsed != 0)
    return parsed;
  const device_options &device = options.device;

  gst_init(nullptr, nullptr);
  if (!register_metadata_elements())
    return EXIT_RUN_FAILURE;

  std::unique_ptr<simulated_device> camera;
  if (device.simulated()) {
    camera = std::make_unique<simulated_device>(device.group, device.speed, device.outage,
                                                device.pan_status);
    camera->set_status_lag(device.status_lag_s);
  } else if (!load_state_file(device.state_file.c_str(), device.group))
    return EXIT_RUN_FAILURE;

  source_settings source;
  if (const int status = metadata_source_for(device, &source))
    return status;
  source.refresh_s = options.refresh_s;

  const int status = run_server(options, source, camera.get());
  if (camera)
    camera->stop();
  camera.reset();
  gst_deinit();
  return status;
}
