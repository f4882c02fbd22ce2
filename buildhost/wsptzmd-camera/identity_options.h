// SPDX-License-Identifier: MIT
/* The camera's identity options (--serial, --mac, --name, ...), beside
 * its other options in the same GOptionContext. */
#ifndef WSPTZMD_CAMERA_IDENTITY_OPTIONS_H
#define WSPTZMD_CAMERA_IDENTITY_OPTIONS_H

#include <vector>

#include <glib.h>

#include "identity.h"

class identity_option_set {
public:
  identity_option_set();
  ~identity_option_set();
  identity_option_set(const identity_option_set &) = delete;
  identity_option_set &operator=(const identity_option_set &) = delete;

  /* The entries, without the terminating one; they write into this set,
   * which must outlive the parse. */
  const std::vector<GOptionEntry> &entries() const { return table; }

  /* Checks every value given and fills *options. Returns false after
   * reporting the first bad value in one line that names the option. */
  bool finish(identity_options *options) const;

private:
  enum text_index {
    SERIAL,
    MAC,
    NAME,
    MANUFACTURER,
    MODEL,
    FIRMWARE,
    HARDWARE,
    LOCATION,
    TEXT_COUNT
  };
  char *texts[TEXT_COUNT] = {};
  char **scopes = nullptr;
  std::vector<GOptionEntry> table;
};

#endif
