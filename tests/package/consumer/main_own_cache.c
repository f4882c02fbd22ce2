/* SPDX-License-Identifier: MIT */
/* A host that provides the status cache itself, as the firmware does on
 * the device: this definition of status_cache_read_group must be the one
 * the installed library calls. The record is declared here as the
 * firmware's header would, so the library's side of the layout is checked
 * too. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "exercise.h"

typedef struct {
  const char *name;
  int32_t kind; /* 4: a 32-bit value */
  void *value;
  int32_t reserved;
} status_cache_param;

int status_cache_read_group(const char *group, status_cache_param **params, void *reserved);

static int calls;

/* Writes the value of `name` to `dest`; returns 0 for an unknown name. */
static int lookup(const char *name, void *dest)
{
  const struct {
    const char *name;
    int32_t i;
    float f;
    int is_float;
  } values[] = {
      {"UPDATE_RATE", EXERCISE_UPDATE_RATE, 0.0f, 0},
      {"PAN_STATUS", EXERCISE_PAN_STATUS, 0.0f, 0},
      {"TILT_STATUS", EXERCISE_TILT_STATUS, 0.0f, 0},
      {"ZOOM_STATUS", EXERCISE_ZOOM_STATUS, 0.0f, 0},
      {"ZOOM_DURMO", EXERCISE_ZOOM_DURMO, 0.0f, 0},
      {"PAN_DEG", 0, EXERCISE_PAN_DEG, 1},
      {"TILT_DEG", 0, EXERCISE_TILT_DEG, 1},
      {"ZOOM_MAG", 0, EXERCISE_ZOOM_MAG, 1},
  };
  size_t k;
  for (k = 0; k < sizeof values / sizeof values[0]; ++k) {
    if (strcmp(name, values[k].name) == 0) {
      if (values[k].is_float)
        memcpy(dest, &values[k].f, 4);
      else
        memcpy(dest, &values[k].i, 4);
      return 1;
    }
  }
  return 0;
}

int status_cache_read_group(const char *group, status_cache_param **params, void *reserved)
{
  int written = 0;
  ++calls;
  if (reserved || strcmp(group, EXERCISE_GROUP) != 0)
    return 0;
  for (; *params; ++params) {
    if ((*params)->kind == 4 && (*params)->reserved == 0)
      written += lookup((*params)->name, (*params)->value);
  }
  return written;
}

int main(void)
{
  int failures = exercise();
  /* Set-up and one sample read the status cache: so the loader bound the
   * library to this program's status cache. */
  if (calls != 2) {
    fprintf(stderr, "the program's status cache was called %d times, not 2\n", calls);
    ++failures;
  }
  printf("%s: %d failed checks\n", failures ? "FAILED" : "passed", failures);
  return failures ? 1 : 0;
}
