// SPDX-License-Identifier: MIT
/*
 * The head's commands, on its own clock and without threads: where each
 * move ends, how long it takes, which axes it leaves alone, the presets
 * and the home position.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ptz_head.h"

using namespace wsptzmd_host;

namespace {

// Issues commands to a ptz_head, steps its clock by hand and compares the reported position with
// values worked out beforehand. Time passes for the head just when a test calls advance_to, so
// results don't depend on the machine's speed. Single moves come from a table run by one
// parameterised test, which also watches the pan's direction at each step. The tests after it
// cover timing, stops, refused commands, the acceleration bound, the field of view, presets and
// home. Most of them wait through run_until_settled, which stops at a time limit, so they check
// the final position rather than rely on the wait.
constexpr double DT = 0.01;

/* Advances the head in steps of DT until every axis has settled (or
 * `limit` seconds have passed); returns the time it settled at. */
double run_until_settled(ptz_head &head, double limit = 60)
{
  // The limit counts from the head's present time, not from zero, so the function can be called
  // again after each command on the same head.
  const double end = head.now() + limit;
  while (head.now() < end) {
    head.advance_to(head.now() + DT);
    const ptz_head_position p = head.position();
    // The moving flags stay set for the head's settle time after an axis has arrived. The returned
    // time therefore includes settle_s, which SpeedScalesTheTime adds to its expected value.
    if (!p.pantilt_moving() && !p.zoom_moving)
      return head.now();
  }
  return head.now();
}

// Sets the pan-tilt speed as a fraction of the maximum and leaves the zoom's at its default. The
// fraction is passed on unchecked, so the refusal tests can use it for 0 and 1.5.
ptz_speed pantilt_at(double fraction)
{
  ptz_speed speed;
  speed.pantilt = fraction;
  return speed;
}

// One row of the table: a start pose, a command, and the pose the head must rest at. The expected
// pan counts whole turns, which tells the two ways round apart: from 150 to -150 the short way
// ends at 210, the long way at -150.
struct move_case {
  const char *name;
  ptz_pose start;
  std::function<bool(ptz_head &)> command;
  double pan_deg; /* unwrapped */
  double tilt_deg;
  gint32 zoom;
};

/* The case's name in test listings, not its bytes. */
void PrintTo(const move_case &c, std::ostream *out)
{
  *out << c.name;
}

class head_move_test : public testing::TestWithParam<move_case> {};

// Steps the head itself instead of calling run_until_settled, because the pan has to be looked at
// after each step and not just at the end.
TEST_P(head_move_test, EndsWhereAndAsExpected)
{
  const move_case &c = GetParam();
  ptz_head head(c.start);
  ASSERT_TRUE(c.command(head));
  /* Pan moves monotonically: the way it takes is the way it ends up. */
  double previous_pan = head.position().pan_deg;
  // An unchanged pan counts as rising. It is still held in place: a pan that drifted up could not
  // come back without failing the check in the loop, and the final comparison would catch it where
  // it stayed.
  const bool rising = c.pan_deg >= previous_pan;
  const double end = head.now() + 60;
  while (head.now() < end) {
    head.advance_to(head.now() + DT);
    const ptz_head_position p = head.position();
    ASSERT_TRUE(rising ? p.pan_deg >= previous_pan : p.pan_deg <= previous_pan)
        << "pan turned back at " << p.pan_deg;
    previous_pan = p.pan_deg;
    if (!p.pantilt_moving() && !p.zoom_moving)
      break;
  }
  const ptz_head_position p = head.position();
  // The loop also ends when its 60 seconds run out, so this tells a finished move from one that is
  // still going.
  ASSERT_FALSE(p.pantilt_moving() || p.zoom_moving) << "never settled";
  EXPECT_NEAR(p.pan_deg, c.pan_deg, 1e-9);
  // std::remainder folds the expected angle to -180..180: 210 gives -150, 380 gives 20 and 500
  // gives 140.
  EXPECT_NEAR(p.pan_normalised_deg, std::remainder(c.pan_deg, 360.0), 1e-9);
  EXPECT_NEAR(p.tilt_deg, c.tilt_deg, 1e-9);
  EXPECT_EQ(p.zoom, c.zoom);
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite. "short way across 180" and "short way across -180" stay distinct because the
// minus sign becomes a second underscore. A new row's name must also differ after this
// replacement.
std::string case_name(const testing::TestParamInfo<move_case> &info)
{
  std::string name = info.param.name;
  for (char &ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)))
      ch = '_';
  return name;
}

// An absolute pan takes the shorter way from the unwrapped angle, so 350 to 20 is 30 degrees up
// and ends at 380. A relative pan is taken as given, even beyond a turn: 100 + 400 = 500. Tilt is
// held to -90..90 and zoom to 0..9999, so 300 - 1000 ends at 0. A continuous move with timeout 0
// has no timeout; in the last row the ends of the axes stop it.
INSTANTIATE_TEST_SUITE_P(
    moves, head_move_test,
    testing::Values(
        move_case{"absolute",
                  {10, 5, 100},
                  [](ptz_head &h) { return h.absolute_move(-40, 20, 5000); },
                  -40,
                  20,
                  5000},
        move_case{"short way across 180",
                  {150, -10, 0},
                  [](ptz_head &h) { return h.absolute_move(-150, std::nullopt, std::nullopt); },
                  210,
                  -10,
                  0},
        move_case{"short way across -180",
                  {-170, 0, 0},
                  [](ptz_head &h) { return h.absolute_move(170, std::nullopt, std::nullopt); },
                  -190,
                  0,
                  0},
        move_case{"short way from an unwrapped angle",
                  {350, 0, 0},
                  [](ptz_head &h) { return h.absolute_move(20, std::nullopt, std::nullopt); },
                  380,
                  0,
                  0},
        move_case{"tilt and zoom beyond the limits stop at the ends",
                  {0, 0, 9000},
                  [](ptz_head &h) { return h.absolute_move(std::nullopt, 120, 20000); },
                  0,
                  90,
                  9999},
        move_case{"relative, more than a turn",
                  {100, -10, 2000},
                  [](ptz_head &h) { return h.relative_move(400, -15, -500); },
                  500,
                  -25,
                  1500},
        move_case{"relative beyond the limits",
                  {0, -80, 300},
                  [](ptz_head &h) { return h.relative_move(-10, -30, -1000); },
                  -10,
                  -90,
                  0},
        /* 45 deg/s is reached in 0.25 s (5.625 deg) and held until the
         * timeout at 2 s (78.75 deg); braking takes 5.625 deg more. */
        move_case{"continuous pan until its timeout",
                  {-30, 0, 0},
                  [](ptz_head &h) { return h.continuous_move(0.5, std::nullopt, std::nullopt, 2); },
                  60,
                  0,
                  0},
        move_case{"continuous tilt and zoom stop at their ends",
                  {0, 80, 9000},
                  [](ptz_head &h) { return h.continuous_move(std::nullopt, 1, 1, 0); },
                  0,
                  90,
                  9999}),
    case_name);

TEST(head_test, SpeedScalesTheTime)
{
  /* 60 deg from rest: 60 / v + v / 180 s at v = 90 times the speed. */
  for (double fraction : {1.0, 0.5, 0.25}) {
    SCOPED_TRACE(fraction);
    ptz_head head({0, 0, 0});
    ASSERT_TRUE(head.absolute_move(60, std::nullopt, std::nullopt, pantilt_at(fraction)));
    const double v = 90 * fraction;
    const double settled = run_until_settled(head);
    // The ramps up and down together add v / 180 s to the time at constant speed. Before settling
    // that makes about 1.17 s at full speed, 1.58 s at half and 2.79 s at a quarter. The tolerance
    // is there because the end is noticed on a step of DT, not at its exact moment.
    EXPECT_NEAR(settled, 60 / v + v / 180 + head.limits().settle_s, 2 * DT);
  }
}

TEST(head_test, ContinuousMoveRunsUntilStopped)
{
  ptz_head head({0, 0, 0});
  ASSERT_TRUE(head.continuous_move(-1, std::nullopt, std::nullopt, 0));
  // One leap of 100 seconds instead of small steps: the position has to come out right however far
  // the clock is advanced at once.
  head.advance_to(100);
  ptz_head_position p = head.position();
  EXPECT_TRUE(p.pan_moving);
  /* Unwrapped: 0.5 s ramp (22.5 deg) and 99.5 s at 90 deg/s. */
  EXPECT_NEAR(p.pan_deg, -(22.5 + 99.5 * 90), 1e-6);
  // Braking from 90 deg/s at 180 deg/s2 takes 0.5 s and 22.5 degrees more, so the pan comes to
  // rest at -9000.
  head.stop(true, false);
  run_until_settled(head);
  p = head.position();
  EXPECT_NEAR(p.pan_deg, -(22.5 + 99.5 * 90 + 22.5), 1e-6);
  EXPECT_FALSE(p.pan_moving);
}

TEST(head_test, StopOfOneAxisKeepsTheOther)
{
  for (bool stop_pantilt : {true, false}) {
    SCOPED_TRACE(stop_pantilt ? "stop pan-tilt" : "stop zoom");
    ptz_head head({0, 0, 0});
    ASSERT_TRUE(head.absolute_move(90, 80, 9999));
    // Early enough that the stop matters: after 0.5 s at 180 deg/s2 the pan has gone 22.5 degrees
    // at most and needs no more than that again to brake, well short of 90.
    head.advance_to(0.5);
    head.stop(stop_pantilt, !stop_pantilt);
    run_until_settled(head);
    const ptz_head_position p = head.position();
    if (stop_pantilt) {
      EXPECT_LT(p.pan_deg, 90);
      EXPECT_LT(p.tilt_deg, 80);
      EXPECT_EQ(p.zoom, 9999);
    } else {
      // The axis that was not stopped has to reach its target exactly, so a stop that disturbed
      // its plan even slightly would show.
      EXPECT_DOUBLE_EQ(p.pan_deg, 90);
      EXPECT_DOUBLE_EQ(p.tilt_deg, 80);
      EXPECT_LT(p.zoom, 9999);
    }
  }
}

TEST(head_test, UnsetAxisKeepsItsCourse)
{
  /* A zoom command in the middle of a pan move leaves the pan's target. */
  ptz_head moving({0, 0, 0});
  ASSERT_TRUE(moving.absolute_move(90, std::nullopt, std::nullopt));
  moving.advance_to(0.3);
  ASSERT_TRUE(moving.absolute_move(std::nullopt, std::nullopt, 4000));
  run_until_settled(moving);
  EXPECT_DOUBLE_EQ(moving.position().pan_deg, 90);
  EXPECT_EQ(moving.position().zoom, 4000);

  /* A continuous zoom leaves a continuous pan's timeout: 0.5 s ramp
   * (22.5 deg), 0.5 s at 90 deg/s, 22.5 deg braking. */
  ptz_head running({0, 0, 0});
  ASSERT_TRUE(running.continuous_move(1, std::nullopt, std::nullopt, 1));
  running.advance_to(0.2);
  // Timeout 0 belongs to the zoom alone here. If it replaced the pan's timeout of 1 s, the pan
  // would run on and never rest at 90.
  ASSERT_TRUE(running.continuous_move(std::nullopt, std::nullopt, 1, 0));
  run_until_settled(running);
  EXPECT_NEAR(running.position().pan_deg, 90, 1e-9);
  EXPECT_EQ(running.position().zoom, 9999);
}

TEST(head_test, InvalidCommandsChangeNothing)
{
  // Each command has to be refused as a whole. Several of them pair one bad value with good ones
  // for the other axes, so an axis that started before the check was complete would be seen
  // moving.
  const std::vector<std::function<bool(ptz_head &)>> commands = {
      [](ptz_head &h) { return h.absolute_move(std::numeric_limits<double>::quiet_NaN(), 0, 0); },
      [](ptz_head &h) { return h.absolute_move(10, std::numeric_limits<double>::infinity(), 0); },
      [](ptz_head &h) { return h.absolute_move(10, 10, 10, pantilt_at(0)); },
      [](ptz_head &h) { return h.absolute_move(10, 10, 10, pantilt_at(1.5)); },
      [](ptz_head &h) {
        ptz_speed speed;
        speed.zoom = -1;
        return h.relative_move(10, 10, 10, speed);
      },
      [](ptz_head &h) { return h.relative_move(10, std::numeric_limits<double>::quiet_NaN(), 10); },
      [](ptz_head &h) { return h.continuous_move(2, 0, 0, 1); },
      [](ptz_head &h) {
        return h.continuous_move(0.5, 0, std::numeric_limits<double>::quiet_NaN(), 1);
      },
      [](ptz_head &h) { return h.continuous_move(0.5, 0, 0, -1); },
      [](ptz_head &h) {
        return h.continuous_move(0.5, 0, 0, std::numeric_limits<double>::infinity());
      },
      /* Speeds too small to plan a move with: the smallest double, and
       * one whose move would take longer than the head plans for. The
       * pan's move alone would do; the zoom's refusal stops it too. */
      [](ptz_head &h) {
        return h.absolute_move(10, 10, 10, pantilt_at(std::numeric_limits<double>::denorm_min()));
      },
      [](ptz_head &h) {
        return h.relative_move(90, std::nullopt, std::nullopt, pantilt_at(1e-30));
      },
      [](ptz_head &h) {
        ptz_speed speed;
        speed.zoom = 1e-9;
        return h.absolute_move(10, std::nullopt, 9000, speed);
      },
      [](ptz_head &h) {
        // From pan 1 the preset lies 171 degrees away, which at 0.00009 deg/s would take about 1.9
        // million seconds. Storing it doesn't move the head, and nullptr is passed because the new
        // token isn't wanted.
        h.add_preset("far", {-170, 0, 0}, nullptr);
        return h.goto_preset("preset_1", pantilt_at(1e-6));
      },
  };
  for (std::size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(i);
    // A new head for each command, so that none depends on the ones before. The start pose differs
    // from both 0 and the commanded values, which makes a move to either visible.
    ptz_head head({1, 2, 3});
    EXPECT_FALSE(commands[i](head));
    // A command that was wrongly taken needs time to show in the position.
    head.advance_to(5);
    const ptz_head_position p = head.position();
    EXPECT_FALSE(p.pantilt_moving() || p.zoom_moving);
    EXPECT_EQ(p.pan_deg, 1);
    EXPECT_EQ(p.tilt_deg, 2);
    EXPECT_EQ(p.zoom, 3);
  }
}

/* Second differences of the positions at a fixed step: the acceleration,
 * which no command sequence may push past the drive's. */
TEST(head_test, NoCommandSequenceExceedsTheAcceleration)
{
  ptz_head head({170, 0, 0});
  const ptz_head_limits &limits = head.limits();
  // Entries must be in order of time, since the loop below goes through them once and waits for
  // the next one due. Each command after the first is timed to break into what came before:
  // reversals, a changed speed, a stop and a restart.
  struct timed {
    double t;
    std::function<void(ptz_head &)> command;
  } script[] = {
      {0.0, [](ptz_head &h) { h.absolute_move(-170, 60, 9999); }},
      {0.4, [](ptz_head &h) { h.absolute_move(120, -60, 0, pantilt_at(0.3)); }},
      {0.9, [](ptz_head &h) { h.continuous_move(1, -1, 1, 0.7); }},
      {1.2, [](ptz_head &h) { h.relative_move(-200, 100, -8000); }},
      {1.5, [](ptz_head &h) { h.stop(true, true); }},
      {1.6, [](ptz_head &h) { h.continuous_move(-1, 1, -1, 0); }},
      {2.6, [](ptz_head &h) { h.absolute_move(0, 0, 5000); }},
  };
  std::vector<ptz_head_position> seen;
  std::size_t next = 0;
  for (int i = 0; i <= 800; ++i) {
    const double t = i * DT;
    head.advance_to(t);
    // Half a step of tolerance absorbs the rounding in i * DT, so a command due at 0.9 isn't put
    // off to the next step. The clock is advanced first, so the command takes over from the motion
    // as it is at t.
    while (next < std::size(script) && script[next].t <= t + DT / 2)
      script[next++].command(head);
    // Taken after the command, so a command that made the position jump would show up in the
    // differences.
    seen.push_back(head.position());
  }
  // The 8 seconds have to cover the whole sequence, the last braking included, or part of it would
  // go unchecked.
  ASSERT_FALSE(seen.back().pantilt_moving() || seen.back().zoom_moving);
  const double dt2 = DT * DT;
  for (std::size_t i = 2; i < seen.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "t " << i * DT);
    const ptz_head_position &a = seen[i - 2], &b = seen[i - 1], &c = seen[i];
    // At constant acceleration a, three positions DT apart have a second difference of a * DT *
    // DT. For the pan's 180 deg/s2 that is 0.018 degrees.
    ASSERT_LE(std::fabs(c.pan_deg - 2 * b.pan_deg + a.pan_deg),
              limits.pan_accel_deg_s2 * dt2 + 1e-9);
    ASSERT_LE(std::fabs(c.tilt_deg - 2 * b.tilt_deg + a.tilt_deg),
              limits.tilt_accel_deg_s2 * dt2 + 1e-9);
    /* The zoom is reported in whole steps: each rounding moves it by up
     * to half a step. */
    ASSERT_LE(std::abs(c.zoom - 2 * b.zoom + a.zoom), limits.zoom_accel * dt2 + 2);
    // The speed is bounded too: 90 deg/s allows 0.9 degrees a step.
    ASSERT_LE(std::fabs(c.pan_deg - b.pan_deg), limits.pan_speed_max_deg_s * DT + 1e-9);
  }
}

TEST(head_test, FieldOfViewNarrowsWithTheZoom)
{
  // Magnification rises linearly from 1 to 20 over the zoom range, and the horizontal field is 60
  // degrees divided by it. Zoom 6000 gives about 12.4 times and 4.84 degrees, and 9/16 of that,
  // 2.72 degrees, vertically.
  struct {
    gint32 zoom;
    double magnification, horizontal;
  } table[] = {
      {0, 1, 60}, {9999, 20, 3}, {6000, 1 + 6000.0 / 9999 * 19, 60 / (1 + 6000.0 / 9999 * 19)}};
  for (const auto &row : table) {
    SCOPED_TRACE(row.zoom);
    ptz_head head({0, 0, row.zoom});
    const ptz_head_position p = head.position();
    EXPECT_DOUBLE_EQ(p.magnification, row.magnification);
    EXPECT_DOUBLE_EQ(p.fov_horizontal_deg, row.horizontal);
    EXPECT_DOUBLE_EQ(p.fov_vertical_deg, row.horizontal * 9 / 16);
  }
}

TEST(head_test, PresetsAreBoundedAndGoneOnceRemoved)
{
  ptz_head_limits limits;
  limits.max_presets = 2;
  ptz_head head({30, 10, 1000}, limits);
  std::string first, second, other;
  // An empty token asks for a new preset at the head's present pose and returns its token. A known
  // token replaces that preset, and an unknown one is refused rather than created.
  ASSERT_TRUE(head.set_preset("", "door", &first));
  ASSERT_TRUE(head.absolute_move(-120, -20, 3000));
  run_until_settled(head);
  ASSERT_TRUE(head.set_preset("", "", &second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(head.set_preset("", "third", &other)) << "more than max_presets";
  EXPECT_FALSE(head.set_preset("unknown", "x", &other));

  std::vector<ptz_preset> list = head.presets();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].token, first);
  EXPECT_EQ(list[0].name, "door");
  EXPECT_EQ(list[0].pose.pan_deg, 30);
  EXPECT_EQ(list[0].pose.tilt_deg, 10);
  EXPECT_EQ(list[0].pose.zoom, 1000);
  EXPECT_EQ(list[1].name, second) << "a new preset without a name is named after its token";
  EXPECT_EQ(list[1].pose.pan_deg, -120);

  /* Go to the first, then replace it where the head is after more than a
   * turn: the preset keeps its name, its pan within -180..180. */
  ASSERT_TRUE(head.goto_preset(first));
  run_until_settled(head);
  EXPECT_DOUBLE_EQ(head.position().pan_deg, 30);
  ASSERT_TRUE(head.relative_move(360 + 90, std::nullopt, std::nullopt));
  run_until_settled(head);
  ASSERT_TRUE(head.set_preset(first, "", &other));
  EXPECT_EQ(other, first);
  list = head.presets();
  EXPECT_EQ(list[0].name, "door");
  // The head stands at 30 + 450 = 480 degrees, which is stored as 120.
  EXPECT_DOUBLE_EQ(list[0].pose.pan_deg, 120);

  EXPECT_FALSE(head.remove_preset("unknown"));
  EXPECT_FALSE(head.goto_preset("unknown"));
  ASSERT_TRUE(head.remove_preset(first));
  EXPECT_FALSE(head.remove_preset(first));
  EXPECT_FALSE(head.goto_preset(first));
  /* A slot is free again, under a token not used before. */
  ASSERT_TRUE(head.set_preset("", "again", &other));
  // Tokens aren't reused, so a caller still holding the removed one can't end up at a different
  // preset.
  EXPECT_NE(other, first);
  EXPECT_NE(other, second);
  EXPECT_EQ(head.presets().size(), 2u);
}

TEST(head_test, SlowMovesWithinThePlanAreTaken)
{
  /* A slow speed over a short way, and a tiny speed over no way at all,
   * end; the slowest move the head takes ends within its bound. */
  ptz_head head({0, 0, 0});
  // One degree at 0.09 deg/s takes about 11 seconds, hence the wait of up to 100.
  ASSERT_TRUE(head.relative_move(1, std::nullopt, std::nullopt, pantilt_at(0.001)));
  EXPECT_NEAR(run_until_settled(head, 100), 1 / 0.09 + 0.3, 0.1);
  const double still_from = head.now();
  // The head already stands at 1, so there is no distance to plan for and even this speed is
  // accepted.
  EXPECT_TRUE(head.absolute_move(1, std::nullopt, std::nullopt, pantilt_at(1e-300)));
  EXPECT_LT(run_until_settled(head, 10) - still_from, 1.0);
  // The fraction of full speed at which half a turn, the longest way an absolute pan can take,
  // lasts move_max_s. One percent more leaves room for the ramps.
  const double slowest = 180 / (head.limits().move_max_s * head.limits().pan_speed_max_deg_s);
  ASSERT_TRUE(head.absolute_move(-179, std::nullopt, std::nullopt, pantilt_at(slowest * 1.01)));
  const double start = head.now();
  // The wait may last twice the bound, so a move that overran it would be measured and not cut
  // off.
  EXPECT_LE(run_until_settled(head, 2 * head.limits().move_max_s) - start,
            head.limits().move_max_s + head.limits().settle_s + DT);
  // From 1 to -179 is exactly half a turn and both ways are equally long. Expecting -179 and not
  // 181 fixes the choice on the falling way.
  EXPECT_DOUBLE_EQ(head.position().pan_deg, -179);
}

TEST(head_test, PresetsGivenAtAPoseKeepToTheLimits)
{
  ptz_head_limits limits;
  limits.max_presets = 2;
  ptz_head head({}, limits);
  std::string token;
  // Pan wraps while tilt and zoom are cut off at their limits: 190 becomes -170, -95 becomes -90
  // and 20000 becomes 9999.
  ASSERT_TRUE(head.add_preset("home", {190, -95, 20000}, &token));
  const std::optional<ptz_pose> pose = head.preset_pose(token);
  ASSERT_TRUE(pose);
  EXPECT_DOUBLE_EQ(pose->pan_deg, -170);
  EXPECT_EQ(pose->tilt_deg, -90);
  EXPECT_EQ(pose->zoom, 9999);
  EXPECT_EQ(head.presets()[0].name, "home");
  ASSERT_TRUE(head.add_preset("", {}, &token));
  EXPECT_EQ(head.presets()[1].name, token);
  // Presets added at a given pose count towards max_presets just as those set from the head's
  // position do.
  EXPECT_FALSE(head.add_preset("third", {}, &token));
  EXPECT_FALSE(head.preset_pose("unknown"));
  ASSERT_TRUE(head.goto_preset(head.presets()[0].token));
  run_until_settled(head);
  EXPECT_DOUBLE_EQ(head.position().pan_deg, -170);
}

TEST(head_test, HomeIsZeroUntilSet)
{
  ptz_head head({100, 20, 500});
  ASSERT_TRUE(head.goto_home());
  run_until_settled(head);
  ptz_head_position p = head.position();
  EXPECT_EQ(p.pan_deg, 0);
  EXPECT_EQ(p.tilt_deg, 0);
  EXPECT_EQ(p.zoom, 0);

  ASSERT_TRUE(head.absolute_move(-90, 30, 7000));
  run_until_settled(head);
  // Home is taken from where the head is now, so the move has to be over first.
  head.set_home();
  ASSERT_TRUE(head.absolute_move(90, -30, 0));
  run_until_settled(head);
  ASSERT_TRUE(head.goto_home(pantilt_at(0.5)));
  run_until_settled(head);
  p = head.position();
  // Both moves since set_home are half turns, so the unwrapped pan may end a whole turn away from
  // -90. The normalised angle is the same either way.
  EXPECT_DOUBLE_EQ(p.pan_normalised_deg, -90);
  EXPECT_DOUBLE_EQ(p.tilt_deg, 30);
  EXPECT_EQ(p.zoom, 7000);
}

} // namespace
