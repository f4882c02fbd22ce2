// SPDX-License-Identifier: MIT
/*
 * The test picture of the camera: what a head that points there would see
 * of a made-up world (sky, horizon and a ground of 10 degree squares whose
 * colour turns with the heading), a heading tape with the degrees, a
 * cross at the centre and the position as text. The scene moves with the
 * head and narrows as it zooms, so a viewer can tell the video and the
 * metadata apart by eye.
 */
#ifndef WSPTZMD_CAMERA_VIEW_SCENE_H
#define WSPTZMD_CAMERA_VIEW_SCENE_H

#include <glib.h>

#include "wsptzmd.h"

/* What the picture shows: the head's state as a sample gives it. */
struct view_state {
  bool known = false; /* false: no status could be read */
  double pan_deg = 0; /* as the device reports it, unwrapped */
  double tilt_deg = 0;
  gint32 zoom = 0;
  double magnification = 1;
  wsptzmd_move_status pantilt = PTZ_MOVE_STATUS_IDLE;
  wsptzmd_move_status zoom_status = PTZ_MOVE_STATUS_IDLE;
};

/* A frame in I420: full-size luma, chroma halved in both directions. */
struct i420_frame {
  guint8 *y, *u, *v;
  int y_stride, u_stride, v_stride;
  int width, height; /* even */
};

/* The view's text lines, as drawn at the top of the picture. */
struct view_text {
  char line1[96];
  char line2[96];
};
view_text describe_view(const view_state &state);

/* Draws the whole frame; `fov_wide_deg` is the horizontal field of view at
 * magnification 1. */
void draw_view(const view_state &state, double fov_wide_deg, const i420_frame &frame);

#endif
