// SPDX-License-Identifier: MIT
/* Full rendering: the exact text of the example, each filter and support
 * combination, the status and time texts, the space attribute, the time
 * the formatter refuses, and every precondition. */
#include <limits>
#include <set>
#include <string>

#include "render_support.h"
#include "schema_check.h"

namespace {

using namespace test;

// Compares full renderings with exact expected texts, varying one input at a time: coordinate
// spaces, filter and support flags, statuses, time and set-up strings. Each test makes a handle
// for a fake device, adjusts a copy of the example sample and renders it through the fixture,
// which also validates against the schema unless told not to. The failure tests call
// wsptzmd_render_xml directly, since the fixture expects success, and check the output pointer and
// the logged message. The last test turns to the validator and feeds it texts it must reject.
class RenderTest : public render_fixture {};

TEST_F(RenderTest, FullExampleByteForByte)
{
  const wsptzmd_handle *h = device_handle(PT_GENERIC, ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  // Written out as one literal instead of being composed with the ptz helpers, so a mistake in a
  // helper cannot hide here.
  EXPECT_EQ("<tt:PTZStatus>\n"
            "  <tt:Position>\n"
            "    <tt:PanTilt x=\"0.166667\" y=\"-0.250000\" "
            "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace\" />\n"
            "    <tt:Zoom x=\"0.500050\" "
            "space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace\" />\n"
            "  </tt:Position>\n"
            "  <tt:MoveStatus>\n"
            "    <tt:PanTilt>MOVING</tt:PanTilt>\n"
            "    <tt:Zoom>IDLE</tt:Zoom>\n"
            "  </tt:MoveStatus>\n"
            "  <tt:UtcTime>2013-01-01T00:00:00.123456Z</tt:UtcTime>\n"
            "</tt:PTZStatus>\n",
            render(h, example_sample()));
}

TEST_F(RenderTest, SpacesOfTheExample)
{
  // Status is filtered out, which leaves the position as the body under test.
  const wsptzmd_handle *degrees = device_handle(PT_DEGREES, ZOOM_DIGITAL, {FALSE, TRUE});
  const wsptzmd_handle *digital = device_handle(PT_DIGITAL, ZOOM_DIGITAL, {FALSE, TRUE});
  ASSERT_NE(nullptr, degrees);
  ASSERT_NE(nullptr, digital);
  // The digital zoom space carries zoom_mag, 2.5, and not a value made from zoom_durmo, 5000. Both
  // handles use this space, so the piece is shared.
  const std::string zoom = ptz::zoom_at("2.500000", "NormalizedDigitalPosition");
  EXPECT_EQ(ptz::document(ptz::position(ptz::pantilt_at("30.000000", "-45.000000",
                                                        "SphericalPositionSpaceDegrees") +
                                        zoom),
                          EXAMPLE_TIME),
            render(degrees, example_sample()));
  // The digital pan-tilt values fit a mapping of -180..180 onto 0..1: (30 + 180) / 360 is 0.583333
  // and (-45 + 180) / 360 is 0.375000.
  EXPECT_EQ(
      ptz::document(
          ptz::position(ptz::pantilt_at("0.583333", "0.375000", "DigitalPositionSpace") + zoom),
          EXAMPLE_TIME),
      render(digital, example_sample()));
}

// These strings are built at start-up and copied into CONTENTS, so they must stay defined above
// it: objects in one source file are initialised in order of definition.
const std::string EXAMPLE_POSITION =
    ptz::position(ptz::pantilt_at("0.166667", "-0.250000", "PositionGenericSpace") +
                  ptz::zoom_at("0.500050", "PositionGenericSpace"));
const std::string EXAMPLE_STATUS =
    ptz::move_status(ptz::pantilt_status("MOVING") + ptz::zoom_status("IDLE"));

// One row of CONTENTS. The rows are brace-initialised by position, so a change in the order of the
// fields has to be made in each row as well.
struct content_case {
  const char *label;
  wsptzmd_filter filter;
  // What the fake device reports when the handle is made, independent of the statuses below: a
  // sample may say MOVING for an axis that the handle treats as unsupported.
  bool pantilt_supported;
  bool zoom_supported;
  wsptzmd_move_status pantilt_status; /* the sample's */
  wsptzmd_move_status zoom_status;
  std::string body; /* between the root start tag and the time */
};

// The rows pair filter and support: an element is expected only if its filter flag is set and its
// axis is supported. When neither axis is left, the enclosing Position or MoveStatus disappears
// too, so "neither supported" expects an empty body even though both filters are on. An INVALID
// status is used only for an unsupported axis, because for a supported one the render fails, as
// the Preconditions test shows.
const content_case CONTENTS[] = {
    {"filter both",
     {TRUE, TRUE},
     true,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     EXAMPLE_POSITION + EXAMPLE_STATUS},
    {"filter status only",
     {TRUE, FALSE},
     true,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     EXAMPLE_STATUS},
    {"filter position only",
     {FALSE, TRUE},
     true,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     EXAMPLE_POSITION},
    {"filter neither",
     {FALSE, FALSE},
     true,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     ""},
    {"filter words other than 1 count as true",
     {-1, 2},
     true,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     EXAMPLE_POSITION + EXAMPLE_STATUS},
    /* The support flags govern the positions as well as the statuses. */
    {"pan-tilt unsupported",
     {TRUE, TRUE},
     false,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     ptz::position(ptz::zoom_at("0.500050", "PositionGenericSpace")) +
         ptz::move_status(ptz::zoom_status("IDLE"))},
    {"pan-tilt unsupported, its status INVALID",
     {TRUE, TRUE},
     false,
     true,
     PTZ_MOVE_STATUS_INVALID,
     PTZ_MOVE_STATUS_IDLE,
     ptz::position(ptz::zoom_at("0.500050", "PositionGenericSpace")) +
         ptz::move_status(ptz::zoom_status("IDLE"))},
    {"zoom unsupported",
     {TRUE, TRUE},
     true,
     false,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     ptz::position(ptz::pantilt_at("0.166667", "-0.250000", "PositionGenericSpace")) +
         ptz::move_status(ptz::pantilt_status("MOVING"))},
    {"zoom unsupported, its status INVALID",
     {TRUE, TRUE},
     true,
     false,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_INVALID,
     ptz::position(ptz::pantilt_at("0.166667", "-0.250000", "PositionGenericSpace")) +
         ptz::move_status(ptz::pantilt_status("MOVING"))},
    {"neither supported",
     {TRUE, TRUE},
     false,
     false,
     PTZ_MOVE_STATUS_INVALID,
     PTZ_MOVE_STATUS_INVALID,
     ""},
    {"zoom unsupported, status only",
     {TRUE, FALSE},
     true,
     false,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     ptz::move_status(ptz::pantilt_status("MOVING"))},
    {"pan-tilt unsupported, position only",
     {FALSE, TRUE},
     false,
     true,
     PTZ_MOVE_STATUS_MOVING,
     PTZ_MOVE_STATUS_IDLE,
     ptz::position(ptz::zoom_at("0.500050", "PositionGenericSpace"))},
    {"status texts UNKNOWN, MOVING",
     {TRUE, FALSE},
     true,
     true,
     PTZ_MOVE_STATUS_UNKNOWN,
     PTZ_MOVE_STATUS_MOVING,
     ptz::move_status(ptz::pantilt_status("UNKNOWN") + ptz::zoom_status("MOVING"))},
    {"status texts IDLE, UNKNOWN",
     {TRUE, FALSE},
     true,
     true,
     PTZ_MOVE_STATUS_IDLE,
     PTZ_MOVE_STATUS_UNKNOWN,
     ptz::move_status(ptz::pantilt_status("IDLE") + ptz::zoom_status("UNKNOWN"))},
    /* A caller-made status out of range is written as an empty element. */
    {"pan-tilt status 7",
     {TRUE, FALSE},
     true,
     true,
     static_cast<wsptzmd_move_status>(7),
     PTZ_MOVE_STATUS_IDLE,
     ptz::move_status(ptz::pantilt_status("") + ptz::zoom_status("IDLE"))},
    {"zoom status -2",
     {TRUE, FALSE},
     true,
     true,
     PTZ_MOVE_STATUS_IDLE,
     static_cast<wsptzmd_move_status>(-2),
     ptz::move_status(ptz::pantilt_status("IDLE") + ptz::zoom_status(""))},
};

/* MoveStatus is an enumeration without an empty value. */
const std::set<std::string> SCHEMA_REJECTS = {"pan-tilt status 7", "zoom status -2"};

TEST_F(RenderTest, FilterSupportAndStatusTexts)
{
  for (const content_case &c : CONTENTS) {
    SCOPED_TRACE(c.label);
    // Each row gets a handle of its own, since filter and support are fixed when the handle is
    // made.
    const wsptzmd_handle *h =
        device_handle(PT_GENERIC, ZOOM_GENERIC, c.filter, c.pantilt_supported, c.zoom_supported);
    ASSERT_NE(nullptr, h);
    wsptzmd_sample s = example_sample();
    s.pantilt_status = c.pantilt_status;
    s.zoom_status = c.zoom_status;
    // The schema check is skipped by label, so renaming one of those two rows means renaming it in
    // SCHEMA_REJECTS as well. The exact text is still compared for them.
    EXPECT_EQ(ptz::document(c.body, EXAMPLE_TIME),
              render(h, s, SCHEMA_REJECTS.count(c.label) == 0));
  }
}

TEST_F(RenderTest, TimeText)
{
  // Covers the fraction's edges: 0 microseconds drops the fraction altogether, 1 keeps its leading
  // zeros as .000001, and 999999 is the largest value accepted. Second 0 is the Unix epoch.
  const struct {
    gint64 sec;
    glong usec;
    const char *text;
  } times[] = {
      {1356998400, 0, "2013-01-01T00:00:00Z"}, /* no fraction */
      {1356998400, 1, "2013-01-01T00:00:00.000001Z"},
      {1356998400, 999999, "2013-01-01T00:00:00.999999Z"},
      {0, 0, "1970-01-01T00:00:00Z"},
      {1700000000, 500000, "2023-11-14T22:13:20.500000Z"},
  };
  // With both filters off the body is empty, and the time is the only element left to compare.
  const wsptzmd_handle *h = device_handle(PT_GENERIC, ZOOM_GENERIC, {FALSE, FALSE});
  ASSERT_NE(nullptr, h);
  for (const auto &t : times) {
    SCOPED_TRACE(t.text);
    wsptzmd_sample s = example_sample();
    // tv_sec is a glong, whose width depends on the platform; the seconds listed here fit in 32
    // bits.
    s.time.tv_sec = static_cast<glong>(t.sec);
    s.time.tv_usec = t.usec;
    EXPECT_EQ(ptz::document("", t.text), render(h, s));
  }
}

/* The formatter refuses microseconds outside 0..999999 with its own
 * warning; the render fails with it instead of writing a time that is not
 * one. */
TEST_F(RenderTest, TimeTheFormatterRefusesFailsTheRender)
{
  const wsptzmd_handle *h = device_handle(PT_GENERIC, ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  // The nearest values on either side of 0..999999, then the extremes of the type.
  for (glong usec : {-1L, 1000000L, G_MAXLONG, G_MINLONG}) {
    SCOPED_TRACE(usec);
    wsptzmd_sample s = example_sample();
    s.time.tv_usec = usec;
    char *xml = nullptr;
    EXPECT_EQ(FALSE, wsptzmd_render_xml(h, &s, &xml));
    EXPECT_EQ(nullptr, xml);
    // Does nothing when xml is NULL as expected; it releases the text if the check above has
    // failed.
    g_free(xml);
    // Exactly one message may appear: GLib's own, with no second one from the library.
    const std::vector<log_message> got = take_messages();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(G_LOG_LEVEL_CRITICAL, got[0].level);
    EXPECT_EQ("GLib", got[0].domain);
    // rfind with position 0 matches at the start only, so this is a prefix test. The rest of
    // GLib's assertion text is left open.
    EXPECT_EQ(0u, got[0].text.rfind("g_time_val_to_iso8601: assertion", 0)) << got[0].text;
  }
}

/* Set-up ignores leading white space and text after the name; the
 * attribute carries the plain URI. */
TEST_F(RenderTest, SpaceAttributeIsThePlainUri)
{
  // Between them the two strings cover the six white-space characters of the C locale in front of
  // the name, and a space or a line feed as the end of it.
  const std::string pantilt = std::string(" \t\n") + PT_DIGITAL + " as asked\tby the host";
  const std::string zoom = std::string("\r\v\f ") + ZOOM_DIGITAL + "\nmore";
  const wsptzmd_handle *h = device_handle(pantilt.c_str(), zoom.c_str(), {FALSE, TRUE});
  ASSERT_NE(nullptr, h);
  // The expected text is the same as for the bare names: neither the white space nor the trailing
  // words reach the attribute.
  EXPECT_EQ(
      ptz::document(ptz::position(ptz::pantilt_at("0.583333", "0.375000", "DigitalPositionSpace") +
                                  ptz::zoom_at("2.500000", "NormalizedDigitalPosition")),
                    EXAMPLE_TIME),
      render(h, example_sample()));
}

/* Each failure below leaves *xml as the caller had it: NULL where NULL
 * was required, the caller's own text where it was not NULL. */
TEST_F(RenderTest, Preconditions)
{
  const wsptzmd_handle *h = device_handle(PT_GENERIC, ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  // Making this handle changes the fake device, yet h keeps the support flags it was made with;
  // the "zoom INVALID" case relies on zoom still being supported there.
  const wsptzmd_handle *pantilt_only =
      device_handle(PT_GENERIC, ZOOM_GENERIC, {TRUE, TRUE}, true, false);
  ASSERT_NE(nullptr, pantilt_only);
  const wsptzmd_sample good = example_sample();
  wsptzmd_sample pantilt_invalid = good;
  pantilt_invalid.pantilt_status = PTZ_MOVE_STATUS_INVALID;
  wsptzmd_sample zoom_invalid = good;
  zoom_invalid.zoom_status = PTZ_MOVE_STATUS_INVALID;
  wsptzmd_sample both_invalid = pantilt_invalid;
  both_invalid.zoom_status = PTZ_MOVE_STATUS_INVALID;

  // These strings must match the conditions in wsptzmd_render_xml character for character, because
  // the failed expression is part of the logged message. A rewording there, even one without
  // effect, has to be repeated here.
  const std::string first = "sample && xml && (*xml == NULL)";
  const std::string pantilt_check =
      "!h->pantilt_status_supported || sample->pantilt_status != PTZ_MOVE_STATUS_INVALID";
  const std::string zoom_check =
      "!h->zoom_status_supported || sample->zoom_status != PTZ_MOVE_STATUS_INVALID";
  // A local array, not heap memory: the call must neither free it nor replace the pointer to it.
  char callers_text[] = "the caller's";
  // Rows with two faults pin the order of the checks: sample and xml come first, then the handle,
  // then pan-tilt, then zoom. A NULL handle with a NULL sample therefore reports the sample
  // expression, and two INVALID statuses report pan-tilt.
  const struct {
    const char *label;
    const wsptzmd_handle *h;
    const wsptzmd_sample *sample;
    // True passes NULL in place of the address of xml, which differs from passing the address of a
    // NULL pointer.
    bool null_xml;
    char *xml_on_entry;
    std::string expr;
  } cases[] = {
      {"*xml not NULL", h, &good, false, callers_text, first},
      {"NULL sample", h, nullptr, false, nullptr, first},
      {"NULL xml", h, &good, true, nullptr, first},
      {"NULL handle", nullptr, &good, false, nullptr, "h"},
      {"NULL handle and NULL sample", nullptr, nullptr, false, nullptr, first},
      {"NULL handle and *xml not NULL", nullptr, &good, false, callers_text, first},
      {"pan-tilt INVALID", h, &pantilt_invalid, false, nullptr, pantilt_check},
      {"zoom INVALID", h, &zoom_invalid, false, nullptr, zoom_check},
      {"both INVALID", h, &both_invalid, false, nullptr, pantilt_check},
      {"zoom INVALID, zoom unsupported, pan-tilt INVALID", pantilt_only, &both_invalid, false,
       nullptr, pantilt_check},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    char *xml = c.xml_on_entry;
    EXPECT_EQ(FALSE, wsptzmd_render_xml(c.h, c.sample, c.null_xml ? nullptr : &xml));
    // Compares pointers, not characters. For the "NULL xml" row it holds trivially, since the call
    // never sees the variable.
    EXPECT_EQ(c.xml_on_entry, xml);
    // Checked inside the loop, so that each message is matched with the case that caused it.
    expect_messages({critical("wsptzmd_render_xml", c.expr)});
  }

  /* Zoom INVALID is fine where zoom is unsupported. */
  EXPECT_EQ(ptz::document(
                ptz::position(ptz::pantilt_at("0.166667", "-0.250000", "PositionGenericSpace")) +
                    ptz::move_status(ptz::pantilt_status("MOVING")),
                EXAMPLE_TIME),
            render(pantilt_only, zoom_invalid));
}

/* The validator itself: it must reject what xs:float does not allow, or
 * the checks above prove nothing. */
TEST_F(RenderTest, SchemaCheckRejectsNanCoordinates)
{
  // Degrees are written unscaled, so the NaN set below goes straight to the x attribute.
  const wsptzmd_handle *h = device_handle(PT_DEGREES, ZOOM_GENERIC, {FALSE, TRUE});
  ASSERT_NE(nullptr, h);
  wsptzmd_sample s = example_sample();
  s.pan = std::numeric_limits<float>::quiet_NaN();
  // Validation is switched off because the fixture would expect this text to be valid.
  const std::string text = render(h, s, false);
  // The text has printf's lower-case "nan", whereas xs:float spells the value "NaN"; the case
  // alone makes it invalid.
  EXPECT_NE(std::string::npos, text.find("x=\"nan\"")) << text;
  EXPECT_FALSE(schema_valid(text));
  // The counterpart: the same handle with an ordinary sample must pass, or a validator that
  // rejects everything would satisfy this test.
  EXPECT_TRUE(schema_valid(render(h, example_sample(), false)));
  // An empty status, the reason for the exemptions in SCHEMA_REJECTS.
  EXPECT_FALSE(
      schema_valid(ptz::document(ptz::move_status(ptz::pantilt_status("")), EXAMPLE_TIME)));
  // A time that is no xs:dateTime.
  EXPECT_FALSE(schema_valid(ptz::document("", "yesterday")));
  // MoveStatus stands before Position here, the reverse of the order that the renderer writes, so
  // element order is shown to be checked too.
  EXPECT_FALSE(schema_valid(ptz::document(ptz::move_status(ptz::pantilt_status("IDLE")) +
                                              ptz::position(ptz::zoom_at("1.0", "a")),
                                          EXAMPLE_TIME)));
}

} // namespace
