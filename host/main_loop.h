/* SPDX-License-Identifier: MIT */
/*
 * The main loop of a host program that serves on GLib's default main
 * context (the RTSP server, the simulated ONVIF camera): it runs until
 * SIGINT, SIGTERM or SIGHUP, or the end of the run's duration.
 */
#ifndef WSPTZMD_HOST_MAIN_LOOP_H
#define WSPTZMD_HOST_MAIN_LOOP_H

namespace wsptzmd_host {

/* Runs the default main context until a stop signal (reported in one
 * line, "stopping on ...") or, if `duration_s` is above 0, until that many
 * seconds have passed. */
void run_until_stopped(double duration_s);

} // namespace wsptzmd_host

#endif
