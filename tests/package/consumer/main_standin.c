/* SPDX-License-Identifier: MIT */
/* A host on a machine without the device: the installed stand-in status
 * cache serves the values. */
#include <stdio.h>

#include <status_cache_standin.h>

#include "exercise.h"

int main(void)
{
  int failures;
  status_cache_standin_set_int(EXERCISE_GROUP, "UPDATE_RATE", EXERCISE_UPDATE_RATE);
  status_cache_standin_set_int(EXERCISE_GROUP, "PAN_STATUS", EXERCISE_PAN_STATUS);
  status_cache_standin_set_int(EXERCISE_GROUP, "TILT_STATUS", EXERCISE_TILT_STATUS);
  status_cache_standin_set_int(EXERCISE_GROUP, "ZOOM_STATUS", EXERCISE_ZOOM_STATUS);
  status_cache_standin_set_int(EXERCISE_GROUP, "ZOOM_DURMO", EXERCISE_ZOOM_DURMO);
  status_cache_standin_set_float(EXERCISE_GROUP, "PAN_DEG", EXERCISE_PAN_DEG);
  status_cache_standin_set_float(EXERCISE_GROUP, "TILT_DEG", EXERCISE_TILT_DEG);
  status_cache_standin_set_float(EXERCISE_GROUP, "ZOOM_MAG", EXERCISE_ZOOM_MAG);
  failures = exercise();
  status_cache_standin_clear();
  printf("%s: %d failed checks\n", failures ? "FAILED" : "passed", failures);
  /* Not the count itself: an exit status keeps only its low eight bits, so 256 failures would look
     like success. */
  return failures ? 1 : 0;
}
