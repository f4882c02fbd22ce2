/* SPDX-License-Identifier: MIT */
/* The command line of wsptzmd-rtsp: the options every host on the
 * simulated camera shares, and the server's own. */
#ifndef WSPTZMD_RTSP_OPTIONS_H
#define WSPTZMD_RTSP_OPTIONS_H

#include <string>

#include "device_options.h"
#include "host_limits.h"

constexpr guint DEFAULT_RTSP_PORT = 8554;
using wsptzmd_host::MAX_REFRESH_S;

struct rtsp_options {
  wsptzmd_host::device_options device;
  std::string address = "127.0.0.1"; /* a numeric IPv4 or IPv6 address */
  guint port = DEFAULT_RTSP_PORT;    /* 0: a free port */
  std::string mount = "/ptz";
  guint refresh_s = 0; /* 0: no periodic full status */
  std::string credentials_file;
  bool no_auth = false;
  bool loopback = true; /* whether the address is a loopback address */
};

/* Parses and checks the command line (--help prints the help and exits).
 * Returns 0 to run, or EXIT_USAGE after reporting the first problem in one
 * line. */
int parse_rtsp_options(int argc, char **argv, rtsp_options *options);

#endif
