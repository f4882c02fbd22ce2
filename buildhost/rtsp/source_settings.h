/* SPDX-License-Identifier: MIT */
/* What the source element of the metadata track is told. */
#ifndef WSPTZMD_RTSP_SOURCE_SETTINGS_H
#define WSPTZMD_RTSP_SOURCE_SETTINGS_H

#include <string>

#include <glib.h>

#include "wsptzmd.h"

struct source_settings {
  guint group = 1;
  std::string pantilt_space, zoom_space; /* full URIs */
  wsptzmd_filter filter = {FALSE, FALSE};
  guint interval_ms = 0; /* 0: the interval the device advises */
  guint refresh_s = 0;
};

#endif
