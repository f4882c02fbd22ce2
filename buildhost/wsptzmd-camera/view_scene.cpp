// SPDX-License-Identifier: MIT
#include "view_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "view_font.h"

namespace {

constexpr double GRID_DEG = 10;  /* the ground's squares and the grid lines */
constexpr double LABEL_DEG = 30; /* the heading tape's labels */
constexpr int TAPE_HEIGHT = 11;  /* the heading tape at the bottom, at 180 lines */

/* The picture's marks grow with its size: the default 180 lines write the
 * tape at scale 1 and the text at scale 2. */
int mark_scale(const i420_frame &frame)
{
  return std::max(1, frame.height / 180);
}

/* -180..180, the way the head's heading is read. */
double fold_degrees(double deg)
{
  double folded = std::fmod(deg, 360.0);
  if (folded > 180)
    folded -= 360;
  else if (folded <= -180)
    folded += 360;
  return folded;
}

/* A number as the picture writes it, whatever the process's locale. */
void format_number(char *out, std::size_t size, const char *format, double value)
{
  g_ascii_formatd(out, static_cast<int>(size), format, value);
}

const char *motion_word(const view_state &state)
{
  if (state.pantilt == PTZ_MOVE_STATUS_MOVING || state.zoom_status == PTZ_MOVE_STATUS_MOVING)
    return "MOVING";
  if (state.pantilt == PTZ_MOVE_STATUS_IDLE && state.zoom_status == PTZ_MOVE_STATUS_IDLE)
    return "IDLE";
  return "UNKNOWN";
}

guint8 to_byte(double value)
{
  return static_cast<guint8>(std::clamp(value, 0.0, 255.0));
}

/* Whether a grid of `step` degrees has a line between a and b. */
bool crosses(double a, double b, double step)
{
  return std::floor(a / step) != std::floor(b / step);
}

void fill_box(const i420_frame &frame, int x0, int y0, int x1, int y1, guint8 luma)
{
  for (int y = std::max(0, y0); y < std::min(frame.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(frame.width, x1); ++x)
      frame.y[y * frame.y_stride + x] = luma;
  for (int y = std::max(0, y0) / 2; y < std::min(frame.height, y1) / 2; ++y)
    for (int x = std::max(0, x0) / 2; x < std::min(frame.width, x1) / 2; ++x) {
      frame.u[y * frame.u_stride + x] = 128;
      frame.v[y * frame.v_stride + x] = 128;
    }
}

void draw_world(const view_state &state, double fov_wide_deg, const i420_frame &frame)
{
  const int w = frame.width, h = frame.height;
  const double magnification = std::max(1.0, state.magnification);
  const double deg_per_px = fov_wide_deg / magnification / w;
  /* The direction of each column and row (square pixels). */
  std::vector<double> az(static_cast<std::size_t>(w) + 1), el(static_cast<std::size_t>(h) + 1);
  for (int x = 0; x <= w; ++x)
    az[static_cast<std::size_t>(x)] = state.pan_deg + (x - w / 2.0) * deg_per_px;
  for (int y = 0; y <= h; ++y)
    el[static_cast<std::size_t>(y)] = state.tilt_deg + (h / 2.0 - y) * deg_per_px;

  for (int y = 0; y < h; ++y) {
    const double e0 = el[static_cast<std::size_t>(y)], e1 = el[static_cast<std::size_t>(y) + 1];
    const bool horizon = e0 >= 0 && e1 < 0;
    const bool row_line = crosses(e1, e0, GRID_DEG);
    guint8 *row = frame.y + y * frame.y_stride;
    for (int x = 0; x < w; ++x) {
      const double a0 = az[static_cast<std::size_t>(x)], a1 = az[static_cast<std::size_t>(x) + 1];
      double luma;
      if (horizon)
        luma = 235;
      else if (e0 > 0)
        luma = 120 + 80 * std::min(1.0, e0 / 90);
      else if (crosses(a0, a1, LABEL_DEG))
        luma = 200;
      else if (crosses(a0, a1, GRID_DEG) || row_line)
        luma = 150;
      else
        luma = (static_cast<long>(std::floor(a0 / GRID_DEG) + std::floor(e0 / GRID_DEG)) & 1) ? 70
                                                                                              : 95;
      row[x] = to_byte(luma);
    }
  }
  /* Chroma: a blue sky, and a ground whose hue turns with the heading. */
  for (int y = 0; y < h / 2; ++y) {
    const double e = el[static_cast<std::size_t>(2 * y + 1)];
    for (int x = 0; x < w / 2; ++x) {
      const double a = az[static_cast<std::size_t>(2 * x + 1)] * G_PI / 180;
      const bool sky = e > 0;
      frame.u[y * frame.u_stride + x] = sky ? 160 : to_byte(128 + 40 * std::cos(a));
      frame.v[y * frame.v_stride + x] = sky ? 112 : to_byte(128 + 40 * std::sin(a));
    }
  }

  /* The heading tape: a tick and the heading at every label line. */
  const int scale = mark_scale(frame), tape = TAPE_HEIGHT * scale;
  fill_box(frame, 0, h - tape, w, h, 16);
  for (int x = 0; x < w; ++x) {
    const double a0 = az[static_cast<std::size_t>(x)], a1 = az[static_cast<std::size_t>(x) + 1];
    if (!crosses(a0, a1, LABEL_DEG))
      continue;
    char label[16];
    std::snprintf(label, sizeof label, "%d",
                  static_cast<int>(fold_degrees(std::floor(a1 / LABEL_DEG) * LABEL_DEG)));
    draw_text(frame, x - text_width(label, scale) / 2, h - tape + 2 * scale, scale, label, 235);
  }
  /* The cross at the centre. */
  for (int d = -6 * scale; d <= 6 * scale; ++d) {
    frame.y[(h / 2) * frame.y_stride + w / 2 + d] = 16;
    frame.y[(h / 2 + d) * frame.y_stride + w / 2] = 16;
  }
}

} // namespace

view_text describe_view(const view_state &state)
{
  view_text text{};
  if (!state.known) {
    std::snprintf(text.line1, sizeof text.line1, "NO STATUS");
    return text;
  }
  /* A device value far out of range still fits, cut. */
  char pan[24], tilt[24], magnification[24];
  format_number(pan, sizeof pan, "%.1f", fold_degrees(state.pan_deg));
  format_number(tilt, sizeof tilt, "%.1f", state.tilt_deg);
  format_number(magnification, sizeof magnification, "%.1f", state.magnification);
  std::snprintf(text.line1, sizeof text.line1, "PAN %s TILT %s", pan, tilt);
  std::snprintf(text.line2, sizeof text.line2, "ZOOM %d X%s %s", static_cast<int>(state.zoom),
                magnification, motion_word(state));
  return text;
}

void draw_view(const view_state &state, double fov_wide_deg, const i420_frame &frame)
{
  if (state.known) {
    draw_world(state, fov_wide_deg, frame);
  } else {
    fill_box(frame, 0, 0, frame.width, frame.height, 40);
  }
  const view_text text = describe_view(state);
  const int scale = 2 * mark_scale(frame);
  const int line_height = (GLYPH_HEIGHT + 2) * scale;
  const int box_width = std::max(text_width(text.line1, scale), text_width(text.line2, scale)) + 8;
  fill_box(frame, 0, 0, box_width, 2 * line_height + 4, 16);
  draw_text(frame, 4, 4, scale, text.line1, 235);
  draw_text(frame, 4, 4 + line_height, scale, text.line2, 235);
}
