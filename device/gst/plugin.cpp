// SPDX-License-Identifier: MIT
/* The wsptzmd plugin: a live source of ONVIF PTZ metadata documents and
 * their RTP payloader. */
#include <gst/gst.h>

#include "wsptzmd_pay.h"
#include "wsptzmd_src.h"

namespace {

gboolean plugin_init(GstPlugin *plugin)
{
  gboolean ok = GST_ELEMENT_REGISTER(wsptzmdpay, plugin);
  ok = GST_ELEMENT_REGISTER(wsptzmdsrc, plugin) && ok;
  return ok;
}

} // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, wsptzmd,
                  "ONVIF PTZ status metadata: a live source and an RTP payloader", plugin_init,
                  WSPTZMD_VERSION, "MIT/X11", "wsptzmd", "wsptzmd")
