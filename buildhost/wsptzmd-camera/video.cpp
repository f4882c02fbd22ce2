// SPDX-License-Identifier: MIT
#include "video.h"

#include <gst/gst.h>

#include "report.h"
#include "view_element.h"

using namespace wsptzmd_host;

namespace {

/* The elements of the branch that come from GStreamer's plugins, and the
 * Debian package of each. */
constexpr struct {
  const char *element, *package;
} NEEDED[] = {
    {"videotestsrc", "gstreamer1.0-plugins-base"},
    {"x264enc", "gstreamer1.0-plugins-ugly"},
    {"rtph264pay", "gstreamer1.0-plugins-good"},
};

} // namespace

bool prepare_video()
{
  for (const auto &needed : NEEDED) {
    g_autoptr(GstElementFactory) factory = gst_element_factory_find(needed.element);
    if (!factory) {
      report("the video track needs the GStreamer element %s (Debian package %s), which is "
             "missing: install it, or give --video none",
             needed.element, needed.package);
      return false;
    }
  }
  return register_view_element();
}

std::string video_branch(guint32 group, double fov_wide_deg, const video_format &format)
{
  char fov[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(fov, sizeof fov, "%.3f", fov_wide_deg);
  /* The test source keeps the live clock; the view draws into its frames.
   * zerolatency: no frame is held back, so the video stays beside the
   * metadata. The profile caps hold x264 to the profile the media service
   * names; a full status on the metadata track asks for a key frame at
   * once, beside the format's interval. */
  g_autofree char *text = g_strdup_printf(
      "videotestsrc is-live=true pattern=black ! "
      "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! "
      "wsptzmdview group=%u field-of-view=%s ! "
      "x264enc tune=zerolatency speed-preset=ultrafast threads=1 bitrate=%d key-int-max=%d ! "
      "video/x-h264,profile=constrained-baseline ! rtph264pay name=pay0 pt=96 config-interval=-1",
      format.width, format.height, format.frame_rate, group, fov, format.bitrate_kbps,
      format.gov_length);
  return text;
}
