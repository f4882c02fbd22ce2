// SPDX-License-Identifier: MIT
#ifndef WSPTZMD_RTSP_LOOPBACK_PAIR_H
#define WSPTZMD_RTSP_LOOPBACK_PAIR_H

#include <gio/gio.h>

/* The port of an internet socket address (0 for any other). */
guint port_of(GSocketAddress *address);

/* Two TCP sockets connected to each other over the loopback address of
 * `family` (transfer full, both), so that what one writes the other
 * reads. False with `error` set, both null, if there is none. */
bool loopback_pair(GSocketFamily family, GSocket **ours, GSocket **theirs, GError **error);

#endif
