// SPDX-License-Identifier: MIT
#include "server.h"

#include <cstdio>

#include "main_loop.h"
#include "report.h"

using namespace wsptzmd_host;

int run_server(const rtsp_options &options, const source_settings &source, simulated_device *device)
{
  rtsp_service_settings settings;
  settings.address = options.address;
  settings.port = options.port;
  settings.mount = options.mount;
  settings.credentials_file = options.credentials_file;
  /* The simulated head starts its move with the first stream, so that the
   * first client sees all of it. */
  if (device)
    settings.start_simulation = [device] { device->start(); };
  rtsp_service service(settings, source);
  if (const int status = service.start())
    return status;

  report("serving the PTZ status of group %u on %s%s", source.group, service.url().c_str(),
         service.authenticated() ? " (Digest authentication)" : "");
  /* The one line on standard output: what a script waits for. */
  run_until_stopped(options.device.duration_s, [&service] {
    std::printf("%s\n", service.url().c_str());
    std::fflush(stdout);
  });
  service.stop();
  return 0;
}
