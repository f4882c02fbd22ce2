// SPDX-License-Identifier: MIT
/* Coordinate conversion, seen through the rendered text: the angle
 * normaliser (in the degrees space the printed x and y are the normalised
 * pan and tilt), the pan-tilt spaces at the turn points, the zoom ranges
 * and the zoom conversions that refuse a value. */
#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "render_support.h"

namespace {

using namespace test;

// Sets chosen pan, tilt and zoom values in the example sample, renders it and compares the whole
// text, so the conversions are tested through what they print. Each table is run by one test,
// which picks the space under test and narrows the filter or support flags where other elements
// would get in the way. Refused values are checked for a failed call, no text and the expected log
// messages. The last test shows that leaving positions out by the filter also avoids the refusal.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

/* xs:float has no "nan" or "inf" (it spells them NaN and INF), so these
 * texts are rejected by the schema, as the output is meant to be. */
const std::set<std::string> SCHEMA_REJECTS = {"+inf", "-inf", "NaN", "mag +inf"};

class ConvertTest : public render_fixture {};
using F = render_fixture;

struct angle_case {
  const char *label;
  float angle;
  const char *printed;
};

// Angles are brought near zero by whole turns: 1000.5 less three turns is -79.5. The limits keep
// their sign, so 540 gives 180 and -540 gives -180. For very large angles the result can stay out
// of range: 2^31 + 512 less 2147483520 is 640, and one more turn leaves 280.
const angle_case ANGLES[] = {
    {"181", 181.0f, "-179.000000"},
    {"-181", -181.0f, "179.000000"},
    {"359.5", 359.5f, "-0.500000"},
    {"-359.5 (floor -360)", -359.5f, "0.500000"},
    {"360", 360.0f, "0.000000"},
    {"720", 720.0f, "0.000000"},
    {"900", 900.0f, "180.000000"},
    {"1000.5", 1000.5f, "-79.500000"},
    {"-1000.5", -1000.5f, "79.500000"},
    {"-200", -200.0f, "160.000000"},
    {"200", 200.0f, "-160.000000"},
    {"179.99998 unchanged", 179.99998f, "179.999985"},
    {"180 unchanged", 180.0f, "180.000000"},
    {"-180 unchanged", -180.0f, "-180.000000"},
    {"540 stays 180", 540.0f, "180.000000"},
    {"-540 stays -180", -540.0f, "-180.000000"},
    {"-0.0 unchanged", -0.0f, "-0.000000"},
    {"+inf", INF, "inf"},
    {"-inf", -INF, "-inf"},
    {"NaN", NAN_F, "nan"},
    /* Beyond 2^31 the saturated whole turns take off 2147483520 only. */
    {"1e10", 1e10f, "7852515840.000000"},
    {"-1e10", -1e10f, "-7852515840.000000"},
    {"2^31", 2147483648.0f, "128.000000"},
    {"2^31 + 512", 2147484160.0f, "280.000000"},
    {"FLT_MAX", FLT_MAX, "340282346638528859811704183484516925440.000000"},
};

TEST_F(ConvertTest, AngleNormalisationInDegreesSpace)
{
  const wsptzmd_handle *h = device_handle(F::PT_DEGREES, F::ZOOM_GENERIC, {FALSE, TRUE});
  ASSERT_NE(nullptr, h);
  for (const angle_case &c : ANGLES) {
    SCOPED_TRACE(c.label);
    wsptzmd_sample s = example_sample();
    // The same angle goes into pan and tilt, so one row shows that both are normalised alike.
    s.pan = c.angle;
    s.tilt = c.angle;
    const std::string expected = ptz::document(
        ptz::position(ptz::pantilt_at(c.printed, c.printed, "SphericalPositionSpaceDegrees") +
                      ptz::zoom_at("0.500050", "PositionGenericSpace")),
        EXAMPLE_TIME);
    EXPECT_EQ(expected, render(h, s, SCHEMA_REJECTS.count(c.label) == 0));
  }
}

struct pantilt_space_case {
  const char *label;
  const char *uri;
  const char *name;
  float pan, tilt;
  const char *x, *y;
};

// Generic divides the normalised angle by 180: 190 becomes -170, then -0.944444. Digital divides
// by 360 and adds 0.5, so 30 gives 0.583333, -45 gives 0.375, and the range from -180 to 180 maps
// to 0 to 1.
const pantilt_space_case PANTILT_SPACES[] = {
    {"generic 30/-45", F::PT_GENERIC, "PositionGenericSpace", 30.0f, -45.0f, "0.166667",
     "-0.250000"},
    {"generic 540/-540", F::PT_GENERIC, "PositionGenericSpace", 540.0f, -540.0f, "1.000000",
     "-1.000000"},
    {"generic 190/-170 (normalised first)", F::PT_GENERIC, "PositionGenericSpace", 190.0f, -190.0f,
     "-0.944444", "0.944444"},
    {"degrees 30/-45", F::PT_DEGREES, "SphericalPositionSpaceDegrees", 30.0f, -45.0f, "30.000000",
     "-45.000000"},
    {"digital 30/-45", F::PT_DIGITAL, "DigitalPositionSpace", 30.0f, -45.0f, "0.583333",
     "0.375000"},
    {"digital 540/-540", F::PT_DIGITAL, "DigitalPositionSpace", 540.0f, -540.0f, "1.000000",
     "0.000000"},
    {"digital 360/0", F::PT_DIGITAL, "DigitalPositionSpace", 360.0f, 0.0f, "0.500000", "0.500000"},
};

TEST_F(ConvertTest, PanTiltSpaces)
{
  for (const pantilt_space_case &c : PANTILT_SPACES) {
    SCOPED_TRACE(c.label);
    // Zoom is unsupported here, so the expected text needs no zoom element.
    const wsptzmd_handle *h = device_handle(c.uri, F::ZOOM_GENERIC, {FALSE, TRUE}, true, false);
    ASSERT_NE(nullptr, h);
    wsptzmd_sample s = example_sample();
    s.pan = c.pan;
    s.tilt = c.tilt;
    EXPECT_EQ(ptz::document(ptz::position(ptz::pantilt_at(c.x, c.y, c.name)), EXAMPLE_TIME),
              render(h, s));
  }
}

struct zoom_case {
  const char *label;
  const char *uri;
  const char *name;
  gint32 durmo;
  float mag;
  const char *x;
};

// The generic space prints zoom_durmo over 9999, so 1 gives 0.000100, while the digital space
// prints zoom_mag as it is. The value a space doesn't use is set to something that would show in
// the text if it were read by mistake.
const zoom_case ZOOM_RANGES[] = {
    {"durmo 0", F::ZOOM_GENERIC, "PositionGenericSpace", 0, 7.0f, "0.000000"},
    {"durmo 1", F::ZOOM_GENERIC, "PositionGenericSpace", 1, 7.0f, "0.000100"},
    {"durmo 5000", F::ZOOM_GENERIC, "PositionGenericSpace", 5000, 7.0f, "0.500050"},
    {"durmo 9999", F::ZOOM_GENERIC, "PositionGenericSpace", 9999, 7.0f, "1.000000"},
    {"mag 1", F::ZOOM_DIGITAL, "NormalizedDigitalPosition", 77, 1.0f, "1.000000"},
    {"mag 2.5", F::ZOOM_DIGITAL, "NormalizedDigitalPosition", 77, 2.5f, "2.500000"},
    {"mag 1e6", F::ZOOM_DIGITAL, "NormalizedDigitalPosition", 77, 1e6f, "1000000.000000"},
    {"mag +inf", F::ZOOM_DIGITAL, "NormalizedDigitalPosition", 77, INF, "inf"},
};

TEST_F(ConvertTest, ZoomRanges)
{
  for (const zoom_case &c : ZOOM_RANGES) {
    SCOPED_TRACE(c.label);
    // With pan-tilt unsupported, the zoom element is all the position holds.
    const wsptzmd_handle *h = device_handle(F::PT_GENERIC, c.uri, {FALSE, TRUE}, false, true);
    ASSERT_NE(nullptr, h);
    wsptzmd_sample s = example_sample();
    s.zoom_durmo = c.durmo;
    s.zoom_mag = c.mag;
    EXPECT_EQ(ptz::document(ptz::position(ptz::zoom_at(c.x, c.name)), EXAMPLE_TIME),
              render(h, s, SCHEMA_REJECTS.count(c.label) == 0));
  }
}

// The macro name stays unexpanded in the logged condition, so it is matched as text and not as a
// number.
constexpr const char *DURMO_CHECK =
    "0 <= sample->zoom_durmo && sample->zoom_durmo <= ZOOM_DURMO_MAX_INT";

struct zoom_refusal_case {
  const char *label;
  const char *uri;
  gint32 durmo;
  float mag;
  std::vector<log_message> messages;
};

// In the generic and digital rows the value the space doesn't use is an acceptable one, so the
// refusal can come only from the value named in the label. NaN fails because a comparison such as
// NaN >= 1 is false.
const zoom_refusal_case ZOOM_REFUSALS[] = {
    {"durmo 10000",
     F::ZOOM_GENERIC,
     10000,
     2.5f,
     {critical("zoom_convert_to_position_generic_space", DURMO_CHECK)}},
    {"durmo -1",
     F::ZOOM_GENERIC,
     -1,
     2.5f,
     {critical("zoom_convert_to_position_generic_space", DURMO_CHECK)}},
    {"durmo INT32_MIN",
     F::ZOOM_GENERIC,
     G_MININT32,
     2.5f,
     {critical("zoom_convert_to_position_generic_space", DURMO_CHECK)}},
    {"mag 0.999",
     F::ZOOM_DIGITAL,
     5000,
     0.999f,
     {critical("zoom_convert_to_normalized_digital_position", "sample->zoom_mag >= 1")}},
    {"mag NaN",
     F::ZOOM_DIGITAL,
     5000,
     NAN_F,
     {critical("zoom_convert_to_normalized_digital_position", "sample->zoom_mag >= 1")}},
    {"mag -inf",
     F::ZOOM_DIGITAL,
     5000,
     -INF,
     {critical("zoom_convert_to_normalized_digital_position", "sample->zoom_mag >= 1")}},
    /* No focal lengths to convert with: a silent failure. */
    {"millimetre", F::ZOOM_MM, 5000, 2.5f, {}},
};

TEST_F(ConvertTest, ZoomRefusalsFailTheWholeRender)
{
  for (const zoom_refusal_case &c : ZOOM_REFUSALS) {
    SCOPED_TRACE(c.label);
    // Pan-tilt and both statuses could be written here, yet a refused zoom position must leave the
    // caller with no text at all.
    const wsptzmd_handle *h = device_handle(F::PT_GENERIC, c.uri, {TRUE, TRUE});
    ASSERT_NE(nullptr, h);
    wsptzmd_sample s = example_sample();
    s.zoom_durmo = c.durmo;
    s.zoom_mag = c.mag;
    char *xml = nullptr;
    EXPECT_EQ(FALSE, wsptzmd_render_xml(h, &s, &xml));
    EXPECT_EQ(nullptr, xml);
    g_free(xml);
    expect_messages(c.messages);
  }
}

/* The zoom conversion runs only when a zoom position is written: with the
 * status filter alone a value it would refuse is never looked at. */
TEST_F(ConvertTest, RefusedZoomIsNotConvertedWithoutPositionFilter)
{
  const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_MM, {TRUE, FALSE});
  ASSERT_NE(nullptr, h);
  const wsptzmd_handle *generic = device_handle(F::PT_GENERIC, F::ZOOM_GENERIC, {TRUE, FALSE});
  ASSERT_NE(nullptr, generic);
  wsptzmd_sample s = example_sample();
  // Refused by the generic space, whose limit is 9999; the millimetre space can't write a position
  // for any value. Both handles must still give the same status text.
  s.zoom_durmo = 10000;
  const std::string expected = ptz::document(
      ptz::move_status(ptz::pantilt_status("MOVING") + ptz::zoom_status("IDLE")), EXAMPLE_TIME);
  EXPECT_EQ(expected, render(h, s));
  EXPECT_EQ(expected, render(generic, s));
}

} // namespace
