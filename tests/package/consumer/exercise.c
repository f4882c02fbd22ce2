/* SPDX-License-Identifier: MIT */
#include "exercise.h"

#include <stdio.h>
#include <string.h>

#include <wsptzmd.h>

/* Drives one handle through its whole life: a refused set-up, a good one, a sample, a full render,
   two renders of changes, and the release. A failed check is printed and counted, and the run goes
   on, so one run shows as many failures as it can. GLib's default log handler is replaced
   meanwhile, which lets the checks assert both the one expected message and the silence after it.
   The counters are static and are not reset on entry, so a second call would add to the first. */
static int failures;

/* The do-while makes the macro one statement, so it can stand in an unbraced if with an else. The
   condition is evaluated once, which matters because many checks contain the call under test. */
#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

/* The last message the library logged, and how many it logged. */
static int messages;
static GLogLevelFlags last_level;
static char last_domain[64];
static char last_text[256];

/* The mask strips flags such as G_LOG_FLAG_FATAL, so the level compares equal to a plain
   G_LOG_LEVEL_CRITICAL. A null domain is stored as "(null)", which the check on the domain relies
   on. */
static void capture(const gchar *domain, GLogLevelFlags level, const gchar *text, gpointer data)
{
  (void)data;
  ++messages;
  last_level = (GLogLevelFlags)(level & G_LOG_LEVEL_MASK);
  snprintf(last_domain, sizeof last_domain, "%s", domain ? domain : "(null)");
  snprintf(last_text, sizeof last_text, "%s", text ? text : "");
}

static void check_text(const char *got, const char *expected)
{
  if (!got || strcmp(got, expected) != 0) {
    fprintf(stderr, "text differs:\n--- got\n%s--- expected\n%s---\n", got ? got : "(null)\n",
            expected);
    ++failures;
  }
}

#define PT_PREFIX "http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
#define ZOOM_PREFIX "http://www.onvif.org/ver10/tptz/ZoomSpaces/"

int exercise(void)
{
  const wsptzmd_filter filter = {TRUE, TRUE};
  wsptzmd_handle *h = NULL;
  wsptzmd_handle *held;
  gboolean pantilt = FALSE, zoom = FALSE;
  wsptzmd_sample sample, next;
  char *xml = NULL;
  /* Neither TRUE nor FALSE, so the first render of changes must write it to pass. */
  gboolean changed = 7;
  gint64 before, after, stamp;

  g_log_set_default_handler(capture, NULL);

  /* Set-up, with a caller error first: the message names the bare
   * function and the failed check. */
  held = (wsptzmd_handle *)&held;
  CHECK(!wsptzmd_init(&held, EXERCISE_GROUP_NUMBER, PT_PREFIX "PositionGenericSpace",
                      ZOOM_PREFIX "PositionGenericSpace", &filter));
  CHECK(messages == 1);
  CHECK(last_level == G_LOG_LEVEL_CRITICAL);
  CHECK(strcmp(last_domain, "(null)") == 0);
  CHECK(strcmp(last_text, "wsptzmd_init: assertion 'h && *h == NULL' failed") == 0);
  /* Back to zero, so that the last check on messages covers everything from here on. */
  messages = 0;

  /* The blanks before the URI and the words after it must be dropped: the rendered space attribute
     below holds the bare URI. */
  CHECK(wsptzmd_init(&h, EXERCISE_GROUP_NUMBER, " \t" PT_PREFIX "PositionGenericSpace and more",
                     ZOOM_PREFIX "PositionGenericSpace", &filter));
  if (!h) {
    fprintf(stderr, "no handle: cannot go on\n");
    return failures + 1;
  }
  CHECK(wsptzmd_get_support(h, &pantilt, &zoom));
  CHECK(pantilt == TRUE);
  CHECK(zoom == TRUE);
  CHECK(wsptzmd_get_sampling_interval(h) == 1000 / EXERCISE_UPDATE_RATE);

  /* One sample. */
  before = g_get_real_time();
  CHECK(wsptzmd_sample_state(h, &sample));
  after = g_get_real_time();
  /* Pan is moving and tilt is idle, so one moving axis is enough to make the pair MOVING. */
  CHECK(sample.pantilt_status == PTZ_MOVE_STATUS_MOVING);
  CHECK(sample.zoom_status == PTZ_MOVE_STATUS_IDLE);
  CHECK(sample.pan == EXERCISE_PAN_DEG);
  CHECK(sample.tilt == EXERCISE_TILT_DEG);
  CHECK(sample.zoom_durmo == EXERCISE_ZOOM_DURMO);
  CHECK(sample.zoom_mag == EXERCISE_ZOOM_MAG);
  /* In microseconds, the unit of g_get_real_time, so the two clock readings bracket it. */
  stamp = (gint64)sample.time.tv_sec * G_USEC_PER_SEC + sample.time.tv_usec;
  CHECK(before <= stamp && stamp <= after);

  /* The full status, at a fixed time so that the text is known. */
  sample.time.tv_sec = 1356998400;
  sample.time.tv_usec = 123456;
  CHECK(wsptzmd_render_xml(h, &sample, &xml));
  /* The angles come out divided by 180: 30 / 180 = 0.166667 and -45 / 180 = -0.25. The zoom fits
     5000 / 9999 = 0.500050. */
  check_text(xml, "<tt:PTZStatus>\n"
                  "  <tt:Position>\n"
                  "    <tt:PanTilt x=\"0.166667\" y=\"-0.250000\" space=\"" PT_PREFIX
                  "PositionGenericSpace\" />\n"
                  "    <tt:Zoom x=\"0.500050\" space=\"" ZOOM_PREFIX "PositionGenericSpace\" />\n"
                  "  </tt:Position>\n"
                  "  <tt:MoveStatus>\n"
                  "    <tt:PanTilt>MOVING</tt:PanTilt>\n"
                  "    <tt:Zoom>IDLE</tt:Zoom>\n"
                  "  </tt:MoveStatus>\n"
                  "  <tt:UtcTime>2013-01-01T00:00:00.123456Z</tt:UtcTime>\n"
                  "</tt:PTZStatus>\n");
  g_free(xml);
  xml = NULL;

  /* Changes: none, then the pan-tilt status alone. */
  next = sample;
  /* A later time alone is no change and must yield no document. */
  next.time.tv_sec += 1;
  CHECK(wsptzmd_render_changes_xml(h, &sample, &next, &changed, &xml));
  CHECK(changed == FALSE);
  CHECK(xml == NULL);
  next.pantilt_status = PTZ_MOVE_STATUS_IDLE;
  /* With zero microseconds the expected time has no fraction: 00:00:01Z. */
  next.time.tv_usec = 0;
  CHECK(wsptzmd_render_changes_xml(h, &sample, &next, &changed, &xml));
  CHECK(changed == TRUE);
  check_text(xml, "<tt:PTZStatus>\n"
                  "  <tt:MoveStatus>\n"
                  "    <tt:PanTilt>IDLE</tt:PanTilt>\n"
                  "  </tt:MoveStatus>\n"
                  "  <tt:UtcTime>2013-01-01T00:00:01Z</tt:UtcTime>\n"
                  "</tt:PTZStatus>\n");
  g_free(xml);

  wsptzmd_free(h);
  /* Null is accepted by both calls without a log message, which the check on messages confirms. */
  wsptzmd_free(NULL);
  CHECK(wsptzmd_get_sampling_interval(NULL) == 0);
  CHECK(messages == 0);

  g_log_set_default_handler(g_log_default_handler, NULL);
  return failures;
}
