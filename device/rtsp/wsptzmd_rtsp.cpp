// SPDX-License-Identifier: MIT
#include "wsptzmd-rtsp.h"

#include "factory.h"
#include "play_hooks.h"

GstRTSPMediaFactory *wsptzmd_rtsp_media_factory_new(void) noexcept
{
  return GST_RTSP_MEDIA_FACTORY(g_object_new(WSPTZMD_TYPE_MEDIA_FACTORY, nullptr));
}

// With GLib's checks compiled in, anything but a GstRTSPMedia gets FALSE; TRUE means each stream
// was asked, not that a key unit came.
gboolean wsptzmd_rtsp_media_request_key_units(GstRTSPMedia *media) noexcept
{
  g_return_val_if_fail(GST_IS_RTSP_MEDIA(media), FALSE);
  ask_key_units(media);
  return TRUE;
}
