// SPDX-License-Identifier: MIT
/*
 * Where wsptzmd-camera reads its control commands: standard input ("-",
 * answers on standard output after the two URL lines), or a Unix socket
 * that the camera makes at a path (readable and writable by its owner
 * only; removed when the camera stops; answers go back to the client that
 * asked). Lines are read on the main context and carried out there.
 */
#ifndef WSPTZMD_CAMERA_CONTROL_CHANNEL_H
#define WSPTZMD_CAMERA_CONTROL_CHANNEL_H

#include <memory>
#include <string>

#include <glib.h>

#include "control_commands.h"

/* The longest command line; a longer one is refused whole. */
constexpr gsize MAX_CONTROL_LINE = 4096;
/* Clients of the socket at once; one more is closed at once. */
constexpr guint MAX_CONTROL_CLIENTS = 8;

class control_channel {
public:
  /* Starts reading `where` ("-" or a socket path, which must not exist);
   * null after writing the reason into *error. `controls` must outlive
   * the channel. */
  static std::unique_ptr<control_channel> start(const std::string &where, camera_controls &controls,
                                                GError **error);
  ~control_channel();
  control_channel(const control_channel &) = delete;
  control_channel &operator=(const control_channel &) = delete;

  struct state;
  explicit control_channel(std::unique_ptr<state> s); /* what start() made */

private:
  std::unique_ptr<state> self;
};

#endif
