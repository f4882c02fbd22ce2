/* SPDX-License-Identifier: MIT */
/*
 * A status cache of its own for the install recipes: it plays the
 * firmware's library, under a name that is neither the stand-in's nor the
 * library's. Group PTZ_POSITION_IS1 holds one fixed state, a head panning
 * at 42.5 degrees, so that a document shows which status cache it came
 * from.
 */
#include <stdint.h>
#include <string.h>

#include "status_cache.h"

__attribute__((visibility("default"))) int
status_cache_read_group(const char *group, status_cache_param **params, void *reserved)
{
  static const struct {
    const char *name;
    int32_t i;
    float f;
    int is_float;
  } values[] = {
      {"UPDATE_RATE", 10, 0.0f, 0}, {"PAN_STATUS", 1, 0.0f, 0}, {"TILT_STATUS", 0, 0.0f, 0},
      {"ZOOM_STATUS", 0, 0.0f, 0},  {"ZOOM_DURMO", 0, 0.0f, 0}, {"PAN_DEG", 0, 42.5f, 1},
      {"TILT_DEG", 0, -10.0f, 1},   {"ZOOM_MAG", 0, 1.0f, 1},
  };
  int written = 0;
  (void)reserved;
  if (!group || strcmp(group, "PTZ_POSITION_IS1") != 0 || !params)
    return 0;
  for (; *params; ++params) {
    size_t i;
    for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
      if (strcmp((*params)->name, values[i].name) != 0)
        continue;
      if (values[i].is_float)
        memcpy((*params)->value, &values[i].f, 4);
      else
        memcpy((*params)->value, &values[i].i, 4);
      ++written;
    }
  }
  return written;
}
