/* SPDX-License-Identifier: MIT */
/*
 * A camera's host program that calls the library itself and links the
 * firmware's status cache only for it, calling none of the status cache
 * itself: set-up, a sample and a full render, written to stdout.
 */
#include <stdio.h>

#include <wsptzmd.h>

int main(void)
{
  const wsptzmd_filter filter = {TRUE, TRUE};
  wsptzmd_handle *h = NULL;
  wsptzmd_sample sample;
  char *xml = NULL;

  if (!wsptzmd_init(&h, 1, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace",
                    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace", &filter)) {
    fprintf(stderr, "camera_host: set-up failed\n");
    return 1;
  }
  if (!wsptzmd_sample_state(h, &sample) || !wsptzmd_render_xml(h, &sample, &xml)) {
    fprintf(stderr, "camera_host: sampling or rendering failed\n");
    wsptzmd_free(h);
    return 1;
  }
  fputs(xml, stdout);
  g_free(xml);
  wsptzmd_free(h);
  return 0;
}
