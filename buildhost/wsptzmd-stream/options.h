/* SPDX-License-Identifier: MIT */
/* The command line of wsptzmd-stream. */
#ifndef WSPTZMD_STREAM_OPTIONS_H
#define WSPTZMD_STREAM_OPTIONS_H

#include "device_options.h"

struct stream_options {
  wsptzmd_host::device_options device;
  gint64 samples = 0; /* 0: no sample limit */
  bool wrap = false;
  bool stop_on_fault = false;
};

/*
 * Parses the command line into *options. Returns 0 on success, -1 when the
 * program should exit successfully at once (--help, --version; the text has
 * been printed), or EXIT_USAGE after reporting the problem in one line.
 */
int parse_options(int argc, char **argv, stream_options *options);

#endif
