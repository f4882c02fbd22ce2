/* SPDX-License-Identifier: MIT */
/*
 * A process that loads the library as a plugin's dependency is loaded
 * (dlopen, local), with or without a status cache, and what set-up then
 * does:
 *
 *   status_cache_binding LIBRARY none          no status cache at all
 *   status_cache_binding LIBRARY before CACHE  the status cache opened
 *                                              first, for everyone
 *   status_cache_binding LIBRARY after CACHE   the status cache opened
 *                                              after the library
 *
 * CACHE is the stand-in: its setters fill group 1 before set-up. With none
 * and after, set-up must fail with the one debug line of a missing status
 * cache; with before, it must succeed and sampling must read the stand-in.
 * Exits 0 when the process behaves so.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <glib.h>

#include "wsptzmd.h"

#define MISSING_LINE "scache status_cache_read_group not found in the process"

typedef gboolean (*init_fn)(wsptzmd_handle **, guint32, const char *, const char *,
                            const wsptzmd_filter *);
typedef gboolean (*sample_fn)(const wsptzmd_handle *, wsptzmd_sample *);
typedef void (*free_fn)(wsptzmd_handle *);
typedef void (*set_int_fn)(const char *, const char *, int32_t);
typedef void (*set_float_fn)(const char *, const char *, float);

static int messages;
static GLogLevelFlags last_level;
static char last_text[256];

static void capture(const gchar *domain, GLogLevelFlags level, const gchar *text, gpointer data)
{
  (void)domain;
  (void)data;
  ++messages;
  last_level = level & G_LOG_LEVEL_MASK;
  g_strlcpy(last_text, text, sizeof last_text);
}

/* dlsym into a function pointer: POSIX guarantees the two have one size
 * and representation, ISO C gives no conversion between them. */
static int look_up(void *object, const char *name, void *function, size_t size)
{
  void *address = dlsym(object, name);
  if (!address) {
    fprintf(stderr, "status_cache_binding: no %s\n", name);
    return 0;
  }
  memcpy(function, &address, size);
  return 1;
}

static void *open_or_say(const char *file, int flags)
{
  void *object = dlopen(file, flags);
  if (!object)
    fprintf(stderr, "status_cache_binding: %s\n", dlerror());
  return object;
}

static int fill_stand_in(void *cache)
{
  set_int_fn set_int;
  set_float_fn set_float;
  const char *names[] = {"UPDATE_RATE", "PAN_STATUS", "TILT_STATUS", "ZOOM_STATUS", "ZOOM_DURMO"};
  const int32_t values[] = {10, 1, 0, 0, 5000};
  size_t i;
  if (!look_up(cache, "status_cache_standin_set_int", &set_int, sizeof set_int) ||
      !look_up(cache, "status_cache_standin_set_float", &set_float, sizeof set_float))
    return 0;
  for (i = 0; i < G_N_ELEMENTS(names); ++i)
    set_int("PTZ_POSITION_IS1", names[i], values[i]);
  set_float("PTZ_POSITION_IS1", "PAN_DEG", 42.5f);
  set_float("PTZ_POSITION_IS1", "TILT_DEG", -10.0f);
  set_float("PTZ_POSITION_IS1", "ZOOM_MAG", 1.0f);
  return 1;
}

int main(int argc, char **argv)
{
  const wsptzmd_filter filter = {TRUE, TRUE};
  const char *generic_pt = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
  const char *generic_zoom = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
  const char *mode = argc > 2 ? argv[2] : "";
  void *library, *cache = NULL;
  init_fn init;
  wsptzmd_handle *h = NULL;
  gboolean ok;

  if (!(argc == 3 && strcmp(mode, "none") == 0) &&
      !(argc == 4 && (strcmp(mode, "before") == 0 || strcmp(mode, "after") == 0))) {
    fprintf(stderr, "usage: status_cache_binding LIBRARY none | before CACHE | after CACHE\n");
    return 2;
  }
  g_log_set_handler(NULL, G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION, capture,
                    NULL);

  if (strcmp(mode, "before") == 0 && !(cache = open_or_say(argv[3], RTLD_NOW | RTLD_GLOBAL)))
    return 1;
  if (!(library = open_or_say(argv[1], RTLD_NOW | RTLD_LOCAL)))
    return 1;
  if (strcmp(mode, "after") == 0 && !(cache = open_or_say(argv[3], RTLD_NOW | RTLD_GLOBAL)))
    return 1;
  if (cache && !fill_stand_in(cache))
    return 1;

  if (!look_up(library, "wsptzmd_init", &init, sizeof init))
    return 1;
  ok = init(&h, 1, generic_pt, generic_zoom, &filter);

  if (strcmp(mode, "before") != 0) {
    if (ok || h || messages != 1 || last_level != G_LOG_LEVEL_DEBUG ||
        strcmp(last_text, MISSING_LINE) != 0) {
      fprintf(stderr, "status_cache_binding %s: init gave %d, %d messages, the last \"%s\"\n", mode,
              ok, messages, last_text);
      return 1;
    }
    printf("%s: set-up fails with \"%s\"\n", mode, last_text);
    return 0;
  }

  {
    sample_fn sample_state;
    free_fn release;
    wsptzmd_sample sample;
    if (!look_up(library, "wsptzmd_sample_state", &sample_state, sizeof sample_state) ||
        !look_up(library, "wsptzmd_free", &release, sizeof release))
      return 1;
    if (!ok || messages != 0 || !sample_state(h, &sample) || sample.pan != 42.5f ||
        sample.pantilt_status != PTZ_MOVE_STATUS_MOVING) {
      fprintf(stderr, "status_cache_binding before: init gave %d, %d messages (\"%s\")\n", ok,
              messages, last_text);
      return 1;
    }
    release(h);
  }
  printf("before: set-up and sampling read the status cache\n");
  return 0;
}
