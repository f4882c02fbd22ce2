/* The sampling loop: samples a group and writes its status to stdout. */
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
  /* When set and no limit is given, the stream ends with the first sample
   * taken after the device's scenario is over. */
  const simulated_device *device = nullptr;
};

/*
 * Blocks SIGINT and SIGTERM and makes them stop the stream at the next
 * sample boundary; they are let through only while the loop waits, so a
 * stop is never lost and never cuts a fragment. Call before any thread is
 * started.
 */
void install_stop_signals();

/*
 * Prints the full status of a first sample, then, at every interval, the
 * changes since the previous sample, each fragment flushed at once. The
 * first sample is always taken; a stop signal ends the stream after the
 * sample in hand. Returns the exit code: 0, or EXIT_RUN_FAILURE after
 * reporting a failed sample, render or write (a --wrap document is closed
 * first).
 */
int run_stream(const wsptzmd_handle *h, const stream_plan &plan);

#endif
