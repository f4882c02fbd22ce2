/* SPDX-License-Identifier: MIT */
/* The stream: the shared sampling loop, with stdout as its output. */
#ifndef WSPTZMD_STREAM_STREAM_H
#define WSPTZMD_STREAM_STREAM_H

#include "simulated_device.h"
#include "wsptzmd.h"

struct stream_plan {
  guint32 group = 1;      /* names the group in messages */
  gint64 interval_us = 0; /* time between samples */
  double duration_s = 0;  /* stop after this long; 0: no limit */
  gint64 samples = 0;     /* stop after this many samples; 0: no limit */
  bool once = false;      /* one sample only */
  bool wrap = false;      /* one XML document rather than bare fragments */
  bool stop_on_fault = false;
  /* When set and no limit is given, the stream ends with the first sample
   * taken after the device's scenario (and every fault in it) is over. */
  const wsptzmd_host::simulated_device *device = nullptr;
};

/* run_stream's result when the reader of stdout has gone: the caller ends
 * the process as a writer to a closed pipe ends (die_of_sigpipe). */
constexpr int READER_GONE = -1;

/*
 * Prints the full status of a first sample, then, at every interval, the
 * changes since the previous sample, each written at once; after a fault
 * the full status again. The first sample is always taken; a stop signal
 * ends the stream, also while a write waits for a stalled reader. Needs
 * install_stop_signals. Returns the exit code: 0, EXIT_RUN_FAILURE after
 * reporting a failed write or, with stop_on_fault or once, a fault (a
 * --wrap document is closed first), or READER_GONE.
 */
int run_stream(const wsptzmd_handle *h, const stream_plan &plan);

#endif
