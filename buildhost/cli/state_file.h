/* SPDX-License-Identifier: MIT */
/* One device state, loaded from a key file into the status-cache stand-in. */
#ifndef WSPTZMD_HOST_STATE_FILE_H
#define WSPTZMD_HOST_STATE_FILE_H

#include <glib.h>

namespace wsptzmd_host {

/* The largest state file read: a state is a few lines. */
constexpr gsize STATE_FILE_MAX_BYTES = 64 * 1024;

/*
 * Reads the group [PTZ_POSITION_IS<group>] of the key file `path` ("-":
 * standard input): the integers UPDATE_RATE, PAN_STATUS, TILT_STATUS,
 * ZOOM_STATUS and ZOOM_DURMO and the floats PAN_DEG, TILT_DEG and ZOOM_MAG.
 * A zoom position that no zoom space could render while the zoom status is
 * usable is refused; unusable status codes are allowed, since they are how
 * a device fault is described. Every key is read and checked before any is
 * stored, so a bad file leaves the stand-in as it was. Reading waits
 * through wait_for() (see stop_signals.h), so a stop signal ends a
 * read from a pipe that never closes. Returns false after reporting the
 * problem in one line that names the file, the key and what is wrong.
 */
bool load_state_file(const char *path, guint32 group);

} // namespace wsptzmd_host

#endif
