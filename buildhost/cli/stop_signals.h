/* SPDX-License-Identifier: MIT */
/*
 * The stop signals of a host program that runs its own loop: SIGINT,
 * SIGTERM and SIGHUP are kept blocked, so that one never interrupts a
 * half-done step, and are let through only while the program waits, for
 * time to pass or for a file to become ready. A wait therefore always ends
 * at a stop, whenever the signal came.
 */
#ifndef WSPTZMD_HOST_STOP_SIGNALS_H
#define WSPTZMD_HOST_STOP_SIGNALS_H

#include <sys/types.h>

#include <glib.h>

namespace wsptzmd_host {

/*
 * Blocks the stop signals in the calling thread, and in every thread it
 * starts later, and makes them request a stop. SIGPIPE is ignored, so that
 * a write to a pipe whose reader has gone fails with EPIPE instead of
 * killing the process at once. Call before any thread is started.
 */
void install_stop_signals();

/* Whether a stop signal has come. */
bool stop_requested();

enum class wait_result { ready, timed_out, stopped };

/*
 * Waits until `fd` is ready for `events` (poll's POLLIN or POLLOUT; a
 * negative fd waits for the time alone), the monotonic time `until_us`
 * (G_MAXINT64: no limit) or, if `stoppable`, a stop signal. An error or
 * hang-up on the file counts as ready: the read or write that follows
 * reports it. Without install_stop_signals it waits for the file and the
 * time only. A program that has been asked to stop waits unstoppably, with
 * a short limit, for what it must still write.
 */
wait_result wait_for(int fd, short events, gint64 until_us, bool stoppable = true);

/*
 * write(2) with the stop signals let through, so that a stop also ends a
 * write that blocks although the file reported room (a terminal whose
 * output is held): it then fails with EINTR or writes less. If
 * `stoppable`, a stop that has come already makes it fail with EINTR at
 * once; otherwise only a further signal ends a blocked write. Wait for
 * POLLOUT first: a pipe that reported room takes up to PIPE_BUF bytes
 * without blocking.
 */
ssize_t write_unless_stopped(int fd, const void *data, size_t length, bool stoppable = true);

/* Ends the process as if SIGPIPE had not been ignored: the Unix way of a
 * writer whose reader has gone. */
[[noreturn]] void die_of_sigpipe();

} // namespace wsptzmd_host

#endif
