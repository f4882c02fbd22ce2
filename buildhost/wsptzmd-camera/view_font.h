// SPDX-License-Identifier: MIT
/* A 5x7 pixel font of the few characters the test picture writes. */
#ifndef WSPTZMD_CAMERA_VIEW_FONT_H
#define WSPTZMD_CAMERA_VIEW_FONT_H

#include "view_scene.h"

constexpr int GLYPH_WIDTH = 5, GLYPH_HEIGHT = 7, GLYPH_ADVANCE = 6;

/* Writes `text` in luma `luma` with its top left corner at x, y, each font
 * pixel `scale` pixels wide and high, clipped to the frame; a character
 * without a glyph is a blank. */
void draw_text(const i420_frame &frame, int x, int y, int scale, const char *text, guint8 luma);

/* The width in pixels of `text` written at `scale`. */
int text_width(const char *text, int scale);

#endif
