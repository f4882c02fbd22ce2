/* SPDX-License-Identifier: MIT */
/*
 * wsptzmd-rtsp's run: the RTSP service of the metadata track on GLib's
 * main loop until a stop signal or the end of --duration.
 */
#ifndef WSPTZMD_RTSP_SERVER_H
#define WSPTZMD_RTSP_SERVER_H

#include "options.h"
#include "rtsp_service.h"
#include "simulated_device.h"

/* Serves until stopped; returns the exit status. `device` (may be null)
 * starts playing when the first client's stream is set up. */
int run_server(const rtsp_options &options, const source_settings &source,
               wsptzmd_host::simulated_device *device);

#endif
