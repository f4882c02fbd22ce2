// SPDX-License-Identifier: MIT
/* The profile's video track: the test picture of where the head points,
 * encoded in H.264. */
#ifndef WSPTZMD_CAMERA_VIDEO_H
#define WSPTZMD_CAMERA_VIDEO_H

#include <string>

#include <glib.h>

#include "video_format.h"

/* Registers what the branch needs of this process and checks that the
 * machine's GStreamer has the rest. Returns false after reporting. */
bool prepare_video();

/* The launch-description fragment of the video branch in `format`, ending
 * in the payloader pay0; only numbers go into it. The stream's tracks
 * leave in step, so the metadata track goes out with the frame of the same
 * moment: the live source's latency (one frame) later than it would alone. */
std::string video_branch(guint32 group, double fov_wide_deg, const video_format &format);

#endif
