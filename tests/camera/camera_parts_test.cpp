// SPDX-License-Identifier: MIT
/*
 * The camera's own pieces without a network: the test picture follows the
 * head (the world moves across the frame as the head pans, narrows as it
 * zooms, and the text says where it points), and the host a client named
 * is only put into a stream URL when it is a plain host.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_backend.h"
#include "view_scene.h"

namespace {

constexpr int W = 320, H = 180;
constexpr double FOV = 60;

struct picture {
  std::vector<guint8> y = std::vector<guint8>(W * H), u = std::vector<guint8>(W * H / 4),
                      v = std::vector<guint8>(W * H / 4);
  i420_frame frame() { return {y.data(), u.data(), v.data(), W, W / 2, W / 2, W, H}; }
  /* One row of luma. */
  std::vector<guint8> row(int r) const
  {
    return std::vector<guint8>(y.begin() + r * W, y.begin() + (r + 1) * W);
  }
};

picture draw(const view_state &state)
{
  picture p;
  draw_view(state, FOV, p.frame());
  return p;
}

view_state at(double pan, double tilt, double magnification = 1)
{
  view_state s;
  s.known = true;
  s.pan_deg = pan;
  s.tilt_deg = tilt;
  s.magnification = magnification;
  s.zoom = static_cast<gint32>(std::lround((magnification - 1) / 19 * 9999));
  return s;
}

/* A row below the text and above the heading tape, in the ground. */
constexpr int GROUND_ROW = 120;

/* How far (in pixels) `b` is `a` moved left, found by the best match. */
int shift_between(const std::vector<guint8> &a, const std::vector<guint8> &b)
{
  int best = 0;
  long best_error = -1;
  for (int shift = 0; shift < W / 2; ++shift) {
    long error = 0;
    for (int x = 0; x + shift < W; ++x)
      error += std::labs(static_cast<long>(a[x + shift]) - static_cast<long>(b[x]));
    if (best_error < 0 || error < best_error) {
      best_error = error;
      best = shift;
    }
  }
  return best;
}

TEST(CameraView, WorldMovesAcrossTheFrameAsTheHeadPans)
{
  /* 5 degrees of a 60 degree view are 320 * 5 / 60 pixels; zoomed in
   * twice, the same turn moves twice as far. */
  const struct {
    double magnification;
    int expected_px;
  } cases[] = {{1, 27}, {2, 53}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.magnification);
    const picture before = draw(at(-3, -20, c.magnification));
    const picture after = draw(at(2, -20, c.magnification));
    EXPECT_NEAR(shift_between(before.row(GROUND_ROW), after.row(GROUND_ROW)), c.expected_px, 1);
  }
}

TEST(CameraView, PanIsReadTheShortWayAcrossTheWrap)
{
  /* The device's unwrapped angle: 190 degrees is -170 and looks the same. */
  const picture unwrapped = draw(at(190, -20));
  const picture folded = draw(at(-170, -20));
  EXPECT_EQ(unwrapped.y, folded.y);
  EXPECT_STREQ(describe_view(at(190, -20)).line1, "PAN -170.0 TILT -20.0");
}

TEST(CameraView, TextSaysWhereTheHeadPointsAndWhetherItMoves)
{
  view_state s = at(12.34, -5.06, 1 + 19 * 0.5);
  const struct {
    wsptzmd_move_status pantilt, zoom;
    const char *word;
  } cases[] = {
      {PTZ_MOVE_STATUS_IDLE, PTZ_MOVE_STATUS_IDLE, "IDLE"},
      {PTZ_MOVE_STATUS_IDLE, PTZ_MOVE_STATUS_MOVING, "MOVING"},
      {PTZ_MOVE_STATUS_MOVING, PTZ_MOVE_STATUS_UNKNOWN, "MOVING"},
      {PTZ_MOVE_STATUS_UNKNOWN, PTZ_MOVE_STATUS_IDLE, "UNKNOWN"},
      {PTZ_MOVE_STATUS_INVALID, PTZ_MOVE_STATUS_IDLE, "UNKNOWN"},
  };
  for (const auto &c : cases) {
    s.pantilt = c.pantilt;
    s.zoom_status = c.zoom;
    const view_text text = describe_view(s);
    EXPECT_STREQ(text.line1, "PAN 12.3 TILT -5.1");
    EXPECT_EQ(std::string(text.line2), std::string("ZOOM 5000 X10.5 ") + c.word);
  }
  EXPECT_STREQ(describe_view(view_state{}).line1, "NO STATUS");
}

TEST(CameraView, HorizonFollowsTheTilt)
{
  /* Looking up puts the horizon lower in the frame. */
  auto horizon_row = [](const picture &p) {
    for (int r = 40; r < H - 12; ++r)
      if (p.y[r * W + W / 4] == 235)
        return r;
    return -1;
  };
  const int level = horizon_row(draw(at(0, 0)));
  const int up = horizon_row(draw(at(0, 5)));
  EXPECT_NEAR(level, H / 2, 1);
  EXPECT_NEAR(up - level, std::lround(5 * W / FOV), 1);
}

} // namespace
