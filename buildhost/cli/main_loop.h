/* SPDX-License-Identifier: MIT */
/*
 * The main loop of a host program that serves on GLib's default main
 * context (the RTSP server, the simulated ONVIF camera): it runs until
 * SIGINT, SIGTERM or SIGHUP, or the end of the run's duration.
 */
#ifndef WSPTZMD_HOST_MAIN_LOOP_H
#define WSPTZMD_HOST_MAIN_LOOP_H

#include <functional>

namespace wsptzmd_host {

/* Runs the default main context until a stop signal (reported in one
 * line, "stopping on ...") or, if `duration_s` is above 0, until that many
 * seconds have passed. `ready` runs once the stop signals are taken and
 * before the loop: what tells a script the program is ready belongs there,
 * so that a signal the script sends at once ends the run as any other
 * does. */
void run_until_stopped(double duration_s, const std::function<void()> &ready = {});

} // namespace wsptzmd_host

#endif
