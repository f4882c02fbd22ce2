/* One device state, loaded from a key file into the status-cache stand-in. */
#ifndef WSPTZMD_STREAM_STATE_FILE_H
#define WSPTZMD_STREAM_STATE_FILE_H

#include <glib.h>

/*
 * Reads the group [PTZ_POSITION_IS<group>] of the key file `path`: the
 * integers UPDATE_RATE, PAN_STATUS, TILT_STATUS, ZOOM_STATUS and ZOOM_DURMO
 * and the floats PAN_DEG, TILT_DEG and ZOOM_MAG. Every key is read and
 * checked before any is stored, so a bad file leaves the stand-in as it
 * was. Returns false after reporting the problem in one line that names
 * the file, the key and what is wrong.
 */
bool load_state_file(const char *path, guint32 group);

#endif
