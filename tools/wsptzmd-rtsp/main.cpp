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
#include <algorithm>
#include <clocale>
#include <memory>

#include <gst/gst.h>

#include "library_messages.h"
#include "options.h"
#include "report.h"
#include "server.h"
#include "simulated_device.h"
#include "state_file.h"
#include "wsptzmd_pay.h"
#include "wsptzmd_src.h"

using namespace wsptzmd_host;

namespace {

struct free_handle {
  void operator()(wsptzmd_handle *h) const { wsptzmd_free(h); }
};

/* The elements are this program's own, registered in its process: the
 * server never depends on what a plugin search finds. */
bool register_elements()
{
  /* A registry scan inside this process (GST_REGISTRY_FORK=no) may have
   * loaded an installed copy of the plugin, whose types have these names
   * already: its elements are the same. */
  if (g_type_from_name("WsptzmdSrc") || g_type_from_name("WsptzmdPay")) {
    GstElementFactory *src = gst_element_factory_find("wsptzmdsrc");
    GstElementFactory *pay = gst_element_factory_find("wsptzmdpay");
    const bool found = src && pay;
    if (src)
      gst_object_unref(src);
    if (pay)
      gst_object_unref(pay);
    if (found)
      return true;
  } else if (GST_ELEMENT_REGISTER(wsptzmdsrc, nullptr) && GST_ELEMENT_REGISTER(wsptzmdpay, nullptr))
    return true;
  report("cannot register the GStreamer elements wsptzmdsrc and wsptzmdpay");
  return false;
}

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
    /* The library fails silently only for a space it does not recognise. */
    if (!reason) {
      report("%s", unrecognised_spaces(device).c_str());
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
  g_set_prgname("wsptzmd-rtsp");
  rtsp_options options;
  const int parsed = parse_rtsp_options(argc, argv, &options);
  if (parsed != 0)
    return parsed;
  const device_options &device = options.device;

  gst_init(nullptr, nullptr);
  if (!register_elements())
    return EXIT_RUN_FAILURE;

  std::unique_ptr<simulated_device> camera;
  if (device.simulated())
    camera = std::make_unique<simulated_device>(device.group, device.speed, device.outage,
                                                device.pan_status);
  else if (!load_state_file(device.state_file.c_str(), device.group))
    return EXIT_RUN_FAILURE;

  gint32 advised_ms = 0;
  if (const int status = check_group(device, &advised_ms))
    return status;

  source_settings source;
  source.group = device.group;
  source.pantilt_space = device.pantilt_space;
  source.zoom_space = device.zoom_space;
  source.filter = (device.filter.status ? 1u : 0u) | (device.filter.position ? 2u : 0u);
  source.refresh_s = options.refresh_s;
  /* The source samples at whole milliseconds; left at 0 it follows the
   * device's advice itself, which is the same unless --speed runs the
   * simulated camera faster. */
  const gint64 interval_us = sampling_interval_us(device, advised_ms);
  if (interval_us <= 0) {
    report("group %u reports no update rate, so there is no advised interval: give --interval MS",
           device.group);
    return EXIT_USAGE;
  }
  if (device.interval_ms > 0 || device.speed != 1.0)
    source.interval_ms = static_cast<guint>(std::max<gint64>(1, (interval_us + 500) / 1000));

  const int status = run_server(options, source, camera.get());
  if (camera)
    camera->stop();
  camera.reset();
  gst_deinit();
  return status;
}
