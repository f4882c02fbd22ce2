/*
 * The RTSP server of the metadata track: one shared media per mount, built
 * from the launch description of the source and the payloader, whose
 * properties are set when the media is configured. Runs GLib's main loop
 * until a stop signal or the end of --duration.
 */
#ifndef WSPTZMD_RTSP_SERVER_H
#define WSPTZMD_RTSP_SERVER_H

#include <string>

#include <glib.h>

#include "options.h"

namespace wsptzmd_host {
class simulated_device;
}

/* What the source element is told. */
struct source_settings {
  guint group = 1;
  std::string pantilt_space, zoom_space; /* full URIs */
  guint filter = 0;                      /* WsptzmdFilterFlags: 1 status, 2 position */
  guint interval_ms = 0;                 /* 0: the interval the device advises */
  guint refresh_s = 0;
};

/* Serves until stopped; returns the exit status. `device` (may be null)
 * starts playing when the first client's stream is set up. */
int run_server(const rtsp_options &options, const source_settings &source,
               wsptzmd_host::simulated_device *device);

#endif
