// SPDX-License-Identifier: MIT
/* The wsptzmdsim plugin: the simulated camera of the build host. */
#include <gst/gst.h>

#include "wsptzmd_simcam.h"

namespace {

gboolean plugin_init(GstPlugin *plugin)
{
  return GST_ELEMENT_REGISTER(wsptzmdsimcam, plugin);
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, wsptzmdsim,
                  "Simulated PTZ camera for the build host: fills the status-cache stand-in",
                  plugin_init, WSPTZMD_VERSION, "MIT/X11", "wsptzmd", "wsptzmd")
