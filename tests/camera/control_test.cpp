// SPDX-License-Identifier: MIT
/*
 * The control channel's commands without a camera: each line does what it
 * says to the controls, or nothing with an answer that says why; and the
 * planned faults and delays run out after their count.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include "control_commands.h"

namespace {

/* Records every call as one line of text. */
class recording_controls : public camera_controls {
public:
  // One entry for each recorded call, in call order. The table test compares the whole vector with
  // a single entry, so a command that reached two controls, or one control twice, would fail too.
  std::vector<std::string> calls;
  // Filled by the fault and delay commands through faults() and read back by the tests with take;
  // planning adds no entry to calls.
  operation_faults plans;

  void set_outage(bool a) override { calls.push_back(std::string("outage ") + (a ? "on" : "off")); }
  void set_unusable_pan_status(bool a) override
  {
    calls.push_back(std::string("pan-status ") + (a ? "on" : "off"));
  }
  void set_status_lag(guint ms) override { calls.push_back("lag " + std::to_string(ms)); }
  void set_motion(bool a) override { calls.push_back(std::string("motion ") + (a ? "on" : "off")); }
  // std::to_string prints a double with six decimals, so -3600.5 is recorded as "skew
  // -3600.500000"; the expected calls in CASES depend on that form.
  void set_clock_skew(double s) override { calls.push_back("skew " + std::to_string(s)); }
  void joystick(double p, double t, double z) override
  {
    calls.push_back("joystick " + std::to_string(p) + " " + std::to_string(t) + " " +
                    std::to_string(z));
  }
  operation_faults &faults() override { return plans; }
};

/* The answer's members. */
struct answer {
  bool ok = false;
  std::string command, text; /* text: "done" or "error" */
};

// Parses one answer line. "ok" and then "done" or "error" have to be there, whereas "command" is
// optional and stays empty when the answer lacks it. The strings are copied before the parser,
// which owns the JSON tree, is released on return.
answer read_answer(const std::string &line)
{
  g_autoptr(JsonParser) parser = json_parser_new();
  // EXPECT, not ASSERT: an ASSERT macro returns without a value, which does not compile in a
  // function that returns an answer.
  EXPECT_TRUE(json_parser_load_from_data(parser, line.c_str(), -1, nullptr)) << line;
  JsonObject *o = json_node_get_object(json_parser_get_root(parser));
  answer a;
  a.ok = json_object_get_boolean_member(o, "ok");
  if (json_object_has_member(o, "command"))
    a.command = json_object_get_string_member(o, "command");
  a.text = json_object_get_string_member(o, a.ok ? "done" : "error");
  return a;
}

struct command_case {
  const char *line;
  bool ok;
  const char *call;  /* what the controls saw; empty: nothing */
  const char *words; /* in the answer's text */
};

// Limits are tried one step outside: 10001 ms fails where 10000 is the upper bound, and -1 fails
// below 0. A joystick axis left out counts as 0, so pan 0.5 with zoom -1 records a tilt of
// 0.000000. In the refused row with tilt 9 the pan is valid, which shows that a line is not
// applied in part.
const command_case CASES[] = {
    {R"({"command":"outage","active":true})", true, "outage on", "outage raised"},
    {R"({"command":"outage","active":false})", true, "outage off", "outage cleared"},
    {R"({"command":"pan-status","active":true})", true, "pan-status on", "pan status raised"},
    {R"({"command":"status-lag","ms":250})", true, "lag 250", "lags 250 ms"},
    {R"({"command":"status-lag","ms":0})", true, "lag 0", "lag cleared"},
    {R"({"command":"motion","active":true})", true, "motion on", "motion alarm raised"},
    {R"({"command":"clock-skew","seconds":-3600.5})", true, "skew -3600.500000", "-3600.500 s"},
    {R"({"command":"joystick","pan":0.5,"zoom":-1})", true, "joystick 0.500000 0.000000 -1.000000",
     "pan 0.5"},
    {R"({"command":"joystick"})", true, "joystick 0.000000 0.000000 0.000000", "let go"},
    /* Refused, with nothing done. */
    {R"({"command":"outage"})", false, "", "needs active"},
    {R"({"command":"outage","active":1})", false, "", "not true or false"},
    {R"({"command":"status-lag","ms":-1})", false, "", "outside"},
    {R"({"command":"status-lag","ms":10001})", false, "", "outside 0..10000"},
    {R"({"command":"status-lag","ms":2.5})", false, "", "whole number"},
    {R"({"command":"status-lag","ms":"250"})", false, "", "not a number"},
    {R"({"command":"status-lag","ms":[250]})", false, "", "not a plain value"},
    {R"({"command":"joystick","pan":1.5})", false, "", "outside"},
    {R"({"command":"joystick","pan":0.5,"tilt":9})", false, "", "tilt is outside"},
    {R"({"command":"clock-skew","seconds":1e300})", false, "", "outside"},
    {R"({"command":"fly"})", false, "", "unknown command 'fly'"},
    {R"({"active":true})", false, "", "needs a \"command\""},
    {R"(["outage"])", false, "", "not a JSON object"},
    {R"({"command":"outage","active":tru)", false, "", "not JSON"},
    {R"({"command":"fault","operation":"Get*","subcode":"ActionFailed"})", false, "", "operation"},
    {R"({"command":"fault","operation":"GetStatus","subcode":"a b"})", false, "", "subcode"},
    {R"({"command":"fault","operation":"GetStatus","subcode":"X","code":"server"})", false, "",
     "sender or receiver"},
    {R"({"command":"delay","operation":"GetStatus","ms":120001})", false, "", "outside"},
};

TEST(control_test, each_line_does_what_it_says_or_nothing)
{
  for (const command_case &c : CASES) {
    SCOPED_TRACE(c.line);
    recording_controls controls;
    const answer a = read_answer(run_control_command(controls, c.line, strlen(c.line)));
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_NE(a.text.find(c.words), std::string::npos) << a.text;
    if (*c.call)
      EXPECT_EQ(controls.calls, std::vector<std::string>{c.call});
    else
      EXPECT_TRUE(controls.calls.empty());
    // Planning is not recorded in calls, so a refused fault is looked for here: had the row with
    // subcode "a b" been planned anyway, this take would return its fault.
    EXPECT_EQ(controls.plans.take("GetStatus").fault.has_value(), false);
  }
}

TEST(control_test, a_planned_fault_answers_its_operation_for_its_count)
{
  recording_controls controls;
  const char *line = R"({"command":"fault","operation":"GetStatus","subcode":"ActionFailed",)"
                     R"("subcode2":"HardwareFault","reason":"Pan motor stalled","count":2})";
  const answer a = read_answer(run_control_command(controls, line, strlen(line)));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "GetStatus answers ter:ActionFailed for the next 2 requests");

  // A take for another operation gets no fault and must not use up the count: both GetStatus
  // answers are still there for the loop.
  EXPECT_FALSE(controls.plans.take("GetPresets").fault);
  for (int i = 0; i < 2; i++) {
    const planned_answer p = controls.plans.take("GetStatus");
    ASSERT_TRUE(p.fault);
    // The command line gives no "code", so receiver is the default.
    EXPECT_EQ(p.fault->value, onvif::soap_fault::code::receiver);
    EXPECT_EQ(p.fault->subcode, "ActionFailed");
    EXPECT_EQ(p.fault->subcode2, "HardwareFault");
    EXPECT_EQ(p.fault->reason, "Pan motor stalled");
  }
  EXPECT_FALSE(controls.plans.take("GetStatus").fault);
}

TEST(control_test, plans_for_one_operation_come_before_plans_for_every_one)
{
  operation_faults plans;
  plans.plan_delay(ANY_OPERATION, 300, 3);
  plans.plan_delay("GetStatus", 50, 1);
  plans.plan_fault(ANY_OPERATION, onvif::sender_fault("NotAuthorized", nullptr, "no"), 1);

  // Delay and fault are looked up separately. This take uses up GetStatus's own 50 ms delay and,
  // as it has no fault of its own, the one for any operation. The general delay is not counted
  // down meanwhile: its three uses go to the next GetStatus and two GetNodes, and the third
  // GetNodes gets 0.
  planned_answer p = plans.take("GetStatus");
  EXPECT_EQ(p.delay_ms, 50u);
  EXPECT_TRUE(p.fault);
  p = plans.take("GetStatus");
  EXPECT_EQ(p.delay_ms, 300u);
  EXPECT_FALSE(p.fault);
  EXPECT_EQ(plans.take("GetNodes").delay_ms, 300u);
  EXPECT_EQ(plans.take("GetNodes").delay_ms, 300u);
  EXPECT_EQ(plans.take("GetNodes").delay_ms, 0u);

  /* A new plan replaces the old one of its kind; a count of 0 clears it. */
  plans.plan_delay("GetStatus", 10, 5);
  // The replacement brings its own count: after one take of 20 ms nothing is left, neither the old
  // 10 ms nor its five uses.
  plans.plan_delay("GetStatus", 20, 1);
  EXPECT_EQ(plans.take("GetStatus").delay_ms, 20u);
  EXPECT_EQ(plans.take("GetStatus").delay_ms, 0u);
  plans.plan_delay("GetStatus", 10, 5);
  plans.plan_delay("GetStatus", 10, 0);
  EXPECT_EQ(plans.take("GetStatus").delay_ms, 0u);

  recording_controls controls;
  const char *line = R"({"command":"clear-faults"})";
  // clear-faults has to drop delays as well as faults, including those planned for any operation.
  controls.plans.plan_delay(ANY_OPERATION, 5, 9);
  EXPECT_TRUE(read_answer(run_control_command(controls, line, strlen(line))).ok);
  EXPECT_EQ(controls.plans.take("GetStatus").delay_ms, 0u);
}

} // namespace
