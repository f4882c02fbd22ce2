// SPDX-License-Identifier: MIT
/*
 * One drive's profile, stepped on its own clock: whatever it is asked
 * from whatever speed it has, its speed changes no faster than its
 * acceleration, it keeps to the move's speed, and it comes to rest exactly
 * on the target, reported moving until it has settled.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "ptz_axis.h"

namespace {

constexpr double ACCEL = 180, SETTLE = 0.3, DT = 0.001;

struct trace_point {
  double t, position, velocity;
  bool moving;
};

/* The drive stepped from its clock's present to `until`. */
std::vector<trace_point> step(ptz_axis &axis, double until)
{
  std::vector<trace_point> trace;
  for (double t = axis.now() + DT; t <= until + DT / 2; t += DT) {
    axis.advance_to(t);
    trace.push_back({t, axis.position(), axis.velocity(), axis.moving()});
  }
  return trace;
}

/* No step from `from` on changes the speed by more than the acceleration
 * allows, nor the position by more than that speed covers. */
void expect_bounded(trace_point from, const std::vector<trace_point> &trace, double speed_bound)
{
  for (const trace_point &to : trace) {
    SCOPED_TRACE(testing::Message() << "t " << to.t);
    ASSERT_LE(std::fabs(to.velocity - from.velocity), ACCEL * DT + 1e-9);
    ASSERT_LE(std::fabs(to.velocity), speed_bound + 1e-9);
    /* Exact for a constant acceleration; a change of it within the step
     * bends the speed, by at most this much in position. */
    const double mean = (from.velocity + to.velocity) / 2;
    ASSERT_NEAR(to.position - from.position, mean * DT, ACCEL * DT * DT / 4);
    from = to;
  }
}

trace_point state(const ptz_axis &axis)
{
  return {axis.now(), axis.position(), axis.velocity(), axis.moving()};
}

struct axis_case {
  const char *name;
  /* Brings the drive to the state the move starts from. */
  std::function<void(ptz_axis &)> before;
  double target, speed;
};

/* The case's name in test listings, not its bytes. */
void PrintTo(const axis_case &c, std::ostream *out)
{
  *out << c.name;
}

class axis_move_test : public testing::TestWithParam<axis_case> {};

TEST_P(axis_move_test, ReachesTargetWithinTheProfileAndSettles)
{
  const axis_case &c = GetParam();
  ptz_axis axis(0, ACCEL, SETTLE);
  c.before(axis);
  const trace_point start = state(axis);
  axis.move_to(c.target, c.speed);
  EXPECT_DOUBLE_EQ(axis.destination(), c.target);
  const std::vector<trace_point> trace = step(axis, axis.now() + 10);
  expect_bounded(start, trace, std::max(c.speed, std::fabs(start.velocity)));

  /* At rest on the target exactly, moving until it has settled there. */
  std::size_t arrived = 0;
  while (arrived < trace.size() && trace[arrived].position != c.target)
    ++arrived;
  ASSERT_LT(arrived, trace.size()) << "never on the target";
  for (std::size_t i = arrived; i < trace.size(); ++i)
    ASSERT_EQ(trace[i].position, c.target) << "left the target at " << trace[i].t;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const bool settling = trace[i].t < trace[arrived].t + SETTLE - DT;
    const bool settled = trace[i].t > trace[arrived].t + SETTLE;
    if (settling) {
      ASSERT_TRUE(trace[i].moving) << "idle before settling, at " << trace[i].t;
    }
    if (settled) {
      ASSERT_FALSE(trace[i].moving) << "moving after settling, at " << trace[i].t;
    }
  }
}

void at_rest(ptz_axis &) {}

/* Running at `velocity` for a while. */
std::function<void(ptz_axis &)> running(double velocity)
{
  return [velocity](ptz_axis &axis) {
    axis.run_at(velocity);
    axis.advance_to(axis.now() + 1);
  };
}

INSTANTIATE_TEST_SUITE_P(
    moves, axis_move_test,
    testing::Values(axis_case{"trapezoid", at_rest, 100, 90},
                    axis_case{"triangle", at_rest, -5, 90}, /* too short to reach 90 */
                    axis_case{"slower than the present speed", running(80), 200, 20},
                    axis_case{"behind a drive running forward", running(60), -30, 90},
                    /* At 67.5 and 90 deg/s it needs 22.5 deg to stop: it
                     * brakes past the target and comes back. */
                    axis_case{"overshoot", running(90), 80, 90}),
    [](const testing::TestParamInfo<axis_case> &param) {
      std::string name = param.param.name;
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

TEST(axis_test, MoveFromRestTakesTheTrapezoidsTime)
{
  /* distance / speed + speed / accel: the ramps cost half their time. */
  for (double speed : {90.0, 45.0, 22.5}) {
    SCOPED_TRACE(speed);
    ptz_axis axis(10, ACCEL, SETTLE);
    axis.move_to(70, speed);
    const double expected = 60 / speed + speed / ACCEL;
    axis.advance_to(expected - 0.01);
    EXPECT_NE(axis.position(), 70);
    axis.advance_to(expected + 1e-9);
    EXPECT_EQ(axis.position(), 70);
  }
}

TEST(axis_test, RunKeepsItsVelocityAndBrakesToRest)
{
  ptz_axis axis(0, ACCEL, SETTLE);
  axis.run_at(-45);
  const trace_point start = state(axis);
  expect_bounded(start, step(axis, 20), 45);
  EXPECT_DOUBLE_EQ(axis.velocity(), -45);
  EXPECT_TRUE(axis.moving());
  /* Ramp 0.25 s (5.625 deg) then 19.75 s at 45 deg/s. */
  EXPECT_NEAR(axis.position(), -(5.625 + 19.75 * 45), 1e-9);

  const double braked_at = axis.position();
  const trace_point running = state(axis);
  axis.brake();
  /* From 45 deg/s at 180 deg/s^2: 0.25 s and 5.625 deg more. */
  EXPECT_NEAR(axis.destination(), braked_at - 5.625, 1e-9);
  expect_bounded(running, step(axis, axis.now() + 0.25), 45);
  EXPECT_EQ(axis.velocity(), 0);
  EXPECT_TRUE(axis.moving()) << "settling";
  axis.advance_to(axis.now() + SETTLE + DT);
  EXPECT_FALSE(axis.moving());
  EXPECT_NEAR(axis.position(), braked_at - 5.625, 1e-9);
}

TEST(axis_test, AtRestBrakeOrMoveOntoItselfIsNoMove)
{
  ptz_axis axis(7, ACCEL, SETTLE);
  axis.brake();
  EXPECT_FALSE(axis.moving());
  axis.move_to(7, 90);
  EXPECT_FALSE(axis.moving());
  axis.advance_to(1);
  EXPECT_EQ(axis.position(), 7);
  EXPECT_FALSE(axis.moving());
}

TEST(axis_test, ClockNeverRunsBack)
{
  ptz_axis axis(0, ACCEL, SETTLE);
  axis.move_to(90, 90);
  axis.advance_to(1);
  const double at_one = axis.position();
  axis.advance_to(0.5);
  axis.advance_to(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(axis.now(), 1);
  EXPECT_EQ(axis.position(), at_one);
}

} // namespace
