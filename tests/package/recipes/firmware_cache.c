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

#include "ptz_group.h"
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
      {PTZ_GROUP_UPDATE_RATE, 10, 0.0f, 0},
      {PTZ_GROUP_PAN_STATUS, PTZ_GROUP_STATUS_MOVING, 0.0f, 0},
      {PTZ_GROUP_TILT_STATUS, PTZ_GROUP_STATUS_IDLE, 0.0f, 0},
      {PTZ_GROUP_ZOOM_STATUS, PTZ_GROUP_STATUS_IDLE, 0.0f, 0},
      {PTZ_GROUP_ZOOM_DURMO, 0, 0.0f, 0},
      {PTZ_GROUP_PAN_DEG, 0, 42.5f, 1},
      {PTZ_GROUP_TILT_DEG, 0, -10.0f, 1},
      {PTZ_GROUP_ZOOM_MAG, 0, 1.0f, 1},
  };
  int written = 0;
  (void)reserved;
  if (!group || strcmp(group, PTZ_GROUP_NAME_PREFIX "1") != 0 || !params)
    return 0;
  for (; *params; ++params) {
    size_t i;
    for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
      if (strcmp((*params)->name, values[i].name) != 0)
        continue;
      if (values[i].is_float)
        memcpy((*params)->value, &values[i].f, PTZ_GROUP_VALUE_SIZE);
      else
        memcpy((*params)->value, &values[i].i, PTZ_GROUP_VALUE_SIZE);
      ++written;
    }
  }
  return written;
}
