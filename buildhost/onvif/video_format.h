// SPDX-License-Identifier: MIT
/*
 * The profile's video as one record: the media service describes it from
 * this, and the camera builds its pipeline from the same record, so that
 * what a client is told is what it receives.
 */
#ifndef WSPTZMD_ONVIF_VIDEO_FORMAT_H
#define WSPTZMD_ONVIF_VIDEO_FORMAT_H

#include <algorithm>

/* What the picture generator and x264's fastest preset keep up with on
 * one core; sizes are even, as I420 needs. */
constexpr int VIDEO_MIN_WIDTH = 160, VIDEO_MAX_WIDTH = 1920;
constexpr int VIDEO_MIN_HEIGHT = 90, VIDEO_MAX_HEIGHT = 1080;
constexpr int VIDEO_MIN_RATE = 1, VIDEO_MAX_RATE = 30;

struct video_format {
  const char *encoding = "H264"; /* as tt:VideoEncoding names it */
  const char *h264_profile = "Baseline";
  int width = 320, height = 180;
  int frame_rate = 15;       /* frames a second */
  int bitrate_kbps = 256;    /* x264's target */
  int gov_length = 15;       /* frames from one key frame to the next */
  int encoding_interval = 1; /* every frame the source makes is sent */
};

/* The format of a picture `width` x `height` at `frame_rate`: a key frame
 * every second, so that a client that joins sees a picture soon, and the
 * bit rate of the default picture scaled by the pixels sent a second. */
inline video_format video_format_of(int width, int height, int frame_rate)
{
  video_format f;
  const double pixels_a_second = double(width) * height * frame_rate;
  const double default_pixels_a_second = double(f.width) * f.height * f.frame_rate;
  f.bitrate_kbps =
      std::clamp(int(f.bitrate_kbps * pixels_a_second / default_pixels_a_second), 64, 4096);
  f.width = width;
  f.height = height;
  f.frame_rate = frame_rate;
  f.gov_length = frame_rate;
  return f;
}

#endif
