/* SPDX-License-Identifier: MIT */
/*
 * A minimal host of libwsptzmd: set-up, support query, a sampling loop that
 * prints the full status once and then only the changes, and release.
 *
 * On the camera the firmware keeps the status cache up to date. Here the
 * status-cache stand-in takes its place, and the program plays the
 * firmware's part itself: before each sample it moves the head a little by
 * writing new values into the stand-in.
 */
#include <stdio.h>

#include <status_cache_standin.h>
#include <wsptzmd.h>

#define GROUP 1
#define GROUP_NAME "PTZ_POSITION_IS1"

/* What the firmware would publish: pan/tilt status, pan angle. */
static void publish(int moving, float pan)
{
  status_cache_standin_set_int(GROUP_NAME, "PAN_STATUS", moving);
  status_cache_standin_set_int(GROUP_NAME, "TILT_STATUS", moving);
  status_cache_standin_set_int(GROUP_NAME, "ZOOM_STATUS", 0);
  status_cache_standin_set_float(GROUP_NAME, "PAN_DEG", pan);
  status_cache_standin_set_float(GROUP_NAME, "TILT_DEG", -45.0f);
  status_cache_standin_set_float(GROUP_NAME, "ZOOM_MAG", 1.0f);
  status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 0);
}

int main(void)
{
  /* The head pans from 30 to 60 degrees, holds, and comes to rest. */
  static const struct {
    int moving;
    float pan;
  } steps[] = {{1, 40.0f}, {1, 50.0f}, {1, 60.0f}, {1, 60.0f}, {0, 60.0f}};
  const wsptzmd_filter filter = {TRUE, TRUE};
  wsptzmd_handle *h = NULL;
  gboolean pantilt_supported = FALSE, zoom_supported = FALSE;
  gint32 interval_ms;
  wsptzmd_sample previous, next;
  char *xml = NULL;
  size_t i;
  int result = 1;

  status_cache_standin_set_int(GROUP_NAME, "UPDATE_RATE", 10);
  publish(0, 30.0f);

  if (!wsptzmd_init(&h, GROUP, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace",
                    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace", &filter)) {
    fprintf(stderr, "minimal_host: set-up failed\n");
    return 1;
  }
  wsptzmd_get_support(h, &pantilt_supported, &zoom_supported);
  interval_ms = wsptzmd_get_sampling_interval(h);
  fprintf(stderr, "minimal_host: pan-tilt status %s, zoom status %s, sample every %d ms\n",
          pantilt_supported ? "supported" : "unsupported",
          zoom_supported ? "supported" : "unsupported", (int)interval_ms);
  if (interval_ms <= 0)
    interval_ms = 100; /* the device advises none: choose one */

  /* The first sample in full. */
  if (!wsptzmd_sample_state(h, &previous) || !wsptzmd_render_xml(h, &previous, &xml))
    goto out;
  fputs(xml, stdout);
  g_free(xml); /* the text is the host's */
  xml = NULL;

  for (i = 0; i < G_N_ELEMENTS(steps); ++i) {
    gboolean changed = FALSE;

    publish(steps[i].moving, steps[i].pan);
    g_usleep((gulong)interval_ms * 1000);
    if (!wsptzmd_sample_state(h, &next) ||
        !wsptzmd_render_changes_xml(h, &previous, &next, &changed, &xml))
      goto out;
    /* Nothing is rendered when nothing changed (the hold at 60 degrees). */
    if (changed) {
      fputs(xml, stdout);
      g_free(xml);
      xml = NULL;
    }
    fflush(stdout);
    previous = next; /* the new sample becomes the previous one */
  }
  result = 0;

out:
  if (result != 0)
    fprintf(stderr, "minimal_host: sampling or rendering failed\n");
  wsptzmd_free(h);
  return result;
}
