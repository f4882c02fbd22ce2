// SPDX-License-Identifier: MIT
/* The command line of wsptzmd-camera: the options every host on the
 * simulated camera shares, and the camera's own. */
#ifndef WSPTZMD_CAMERA_OPTIONS_H
#define WSPTZMD_CAMERA_OPTIONS_H

#include <string>
#include <vector>

#include "device_options.h"
#include "identity.h"
#include "listen_options.h"
#include "preset_option.h"
#include "video_format.h"

constexpr guint DEFAULT_HTTP_PORT = 8080;
constexpr guint DEFAULT_CAMERA_RTSP_PORT = 8554;

enum class video_kind { h264, none };

struct camera_options {
  wsptzmd_host::device_options device;
  wsptzmd_host::listen_address address;
  guint http_port = DEFAULT_HTTP_PORT;        /* 0: a free port */
  guint rtsp_port = DEFAULT_CAMERA_RTSP_PORT; /* 0: a free port */
  std::string credentials_file;               /* guards the services and RTSP */
  bool no_auth = false;
  video_kind video = video_kind::h264;
  std::string control;    /* "-": standard input; a socket path; empty: none */
  std::string basic_from; /* the clients that may use HTTP Basic, "ADDR[/BITS]"; empty: none */
  std::vector<start_preset> presets; /* the head holds them from the start */
  video_format format;               /* of the video track, with video */
  identity_options identity;
  /* When the motion alarm is raised, in the head's clock. */
  std::vector<wsptzmd_host::fault_period> motion_alarms;
  bool discovery = true; /* WS-Discovery on UDP 3702 */
};

/* Parses and checks the command line (--help prints the help and exits).
 * Returns 0 to run, or EXIT_USAGE after reporting the first problem in one
 * line. */
int parse_camera_options(int argc, char **argv, camera_options *options);

#endif
