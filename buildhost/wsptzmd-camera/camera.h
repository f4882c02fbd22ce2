// SPDX-License-Identifier: MIT
/*
 * wsptzmd-camera's run: the ONVIF services and the RTSP server of one
 * simulated head on GLib's main loop, until a stop signal or the end of
 * --duration.
 */
#ifndef WSPTZMD_CAMERA_CAMERA_H
#define WSPTZMD_CAMERA_CAMERA_H

#include "options.h"
#include "rtsp_service.h"
#include "simulated_device.h"

/* Serves the head of `device`, which publishes the group of `source`,
 * until stopped; returns the exit status. */
int run_camera(const camera_options &options, const source_settings &source,
               wsptzmd_host::simulated_device &device);

#endif
