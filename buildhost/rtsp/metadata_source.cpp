// SPDX-License-Identifier: MIT
#include "metadata_source.h"

#include <algorithm>

#include <gst/gst.h>

#include "library_messages.h"
#include "report.h"
#include "wsptzmd_pay.h"
#include "wsptzmd_src.h"

using namespace wsptzmd_host;

int metadata_source_for(const device_options &device, source_settings *source)
{
  gint32 advised_ms = 0;
  {
    library_message_capture capture;
    wsptzmd_handle *h = nullptr;
    if (!wsptzmd_init(&h, device.group, device.pantilt_space.c_str(), device.zoom_space.c_str(),
                      &device.filter)) {
      g_autofree char *reason = capture.take();
      /* The library fails silently only for a space it does not recognise. */
      if (!reason) {
        report("%s", unrecognised_spaces(device).c_str());
        return EXIT_USAGE;
      }
      report("cannot set up group %u: %s", device.group, reason);
      return EXIT_RUN_FAILURE;
    }
    advised_ms = wsptzmd_get_sampling_interval(h);
    wsptzmd_free(h);
  }

  source->group = device.group;
  source->pantilt_space = device.pantilt_space;
  source->zoom_space = device.zoom_space;
  source->filter = device.filter;
  const gint64 interval_us = sampling_interval_us(device, advised_ms);
  if (interval_us <= 0) {
    report("group %u reports no update rate, so there is no advised interval: give --interval MS",
           device.group);
    return EXIT_USAGE;
  }
  /* The source samples at whole milliseconds; left at 0 it follows the
   * device's advice itself, which is the same unless --speed runs the
   * simulated camera faster. */
  if (device.interval_ms > 0 || device.speed != 1.0)
    source->interval_ms = static_cast<guint>(std::max<gint64>(1, (interval_us + 500) / 1000));
  return 0;
}

bool register_metadata_elements()
{
  /* A registry scan inside this process (GST_REGISTRY_FORK=no) may have
   * loaded an installed copy of the plugin, whose types have these names
   * already: its elements are the same. */
  if (g_type_from_name("WsptzmdSrc") || g_type_from_name("WsptzmdPay")) {
    g_autoptr(GstElementFactory) src = gst_element_factory_find("wsptzmdsrc");
    g_autoptr(GstElementFactory) pay = gst_element_factory_find("wsptzmdpay");
    if (src && pay)
      return true;
  } else if (GST_ELEMENT_REGISTER(wsptzmdsrc, nullptr) &&
             GST_ELEMENT_REGISTER(wsptzmdpay, nullptr)) {
    return true;
  }
  report("cannot register the GStreamer elements wsptzmdsrc and wsptzmdpay");
  return false;
}
