// SPDX-License-Identifier: MIT
/* Set-up of a handle: argument checks, space URI recognition, what the
 * device's set-up values make of the support flags and the sampling
 * interval, and the queries. */
#include <climits>
#include <string>
#include <vector>

#include "render_support.h"
#include "test_support.h"

namespace {

using test::fake_status_cache;

// Creates handles with wsptzmd_init under chosen arguments and fake status-cache values, then
// looks at what the handle does. Bad arguments must be reported in a fixed order, and unknown
// space URIs refused quietly, both before the status cache is read. Accepted spaces are recognised
// by the space= text of a render, and the filter and group by a sample and its render. The support
// flags and sampling interval are read back through the query functions, so each fake value must
// be set before the handle is made.
constexpr const char *PT_PREFIX = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
constexpr const char *ZOOM_PREFIX = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";

class HandleTest : public test::library_test {
protected:
  void SetUp() override
  {
    library_test::SetUp();
    // Gives the fake cache usable values, so that a plain wsptzmd_init succeeds; tests that need
    // other values overwrite them before making their handle.
    fake_status_cache::set_device();
  }
};

/* ---- wsptzmd_init preconditions ---- */

struct init_precondition_case {
  // The null flags exist because a null string in a row already has a meaning of its own: take the
  // default space.
  const char *label;
  bool null_h;          /* pass NULL for h */
  // Passes the address of a variable that holds a live handle, which the call must refuse and
  // leave in place.
  bool h_points_to_set; /* *h already holds a handle */
  bool null_pantilt;
  bool null_zoom;
  bool null_filter;
  guint32 group;
  // nullptr here stands for PT_GENERIC; null_pantilt is what passes a real NULL.
  const char *pantilt; /* used when not null_pantilt */
  const char *expr;    /* the reported check */
};

// Rows with several faults fix the order of the checks: h, pantilt_space, zoom_space, filter,
// group. Each expects just the message of the first check that fails.
const init_precondition_case INIT_PRECONDITIONS[] = {
    {"null h", true, false, false, false, false, 1, nullptr, "h && *h == NULL"},
    {"*h not null", false, true, false, false, false, 1, nullptr, "h && *h == NULL"},
    {"null h beats everything else", true, false, true, true, true, 0, nullptr, "h && *h == NULL"},
    {"null pantilt_space", false, false, true, false, false, 1, nullptr, "pantilt_space"},
    {"null pantilt_space before null zoom_space", false, false, true, true, true, 0, nullptr,
     "pantilt_space"},
    {"null zoom_space", false, false, false, true, false, 1, nullptr, "zoom_space"},
    {"null zoom_space before null filter", false, false, false, true, true, 0, nullptr,
     "zoom_space"},
    {"null filter", false, false, false, false, true, 1, nullptr, "filter"},
    {"null filter before group 0", false, false, false, false, true, 0, nullptr, "filter"},
    {"group 0", false, false, false, false, false, 0, nullptr, "group >= 1"},
    /* The group is checked before the URIs are looked at. */
    {"group 0 with an unrecognisable space", false, false, false, false, false, 0,
     "not a space URI", "group >= 1"},
};

TEST_F(HandleTest, InitPreconditionsAreReportedInOrderAndFailWithoutSideEffects)
{
  /* A handle the caller already holds, for the *h check. */
  wsptzmd_handle *const held = make_handle();
  ASSERT_NE(nullptr, held);
  for (const init_precondition_case &c : INIT_PRECONDITIONS) {
    SCOPED_TRACE(c.label);
    // Starts the record of reads afresh, since making the held handle has read the cache;
    // otherwise the check for no reads below would fail.
    fake_status_cache::reset();
    fake_status_cache::set_device();

    wsptzmd_handle *h = c.h_points_to_set ? held : nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    const char *pantilt = c.null_pantilt ? nullptr : c.pantilt ? c.pantilt : PT_GENERIC;

    EXPECT_EQ(FALSE, wsptzmd_init(c.null_h ? nullptr : &h, c.group, pantilt,
                                  c.null_zoom ? nullptr : ZOOM_GENERIC,
                                  c.null_filter ? nullptr : &filter));
    expect_messages({test::critical("wsptzmd_init", c.expr)});
    // The caller's variable must be unchanged: still NULL, or still the handle it held.
    EXPECT_EQ(c.h_points_to_set ? held : nullptr, h);
    EXPECT_TRUE(fake_status_cache::calls().empty()) << "the status cache was read";
  }
}

/* ---- space URI recognition ---- */

enum class space_kind { pantilt, zoom };

// One URI to try in the slot given by kind, while the other slot gets a space known to work.
struct uri_case {
  space_kind kind;
  std::string uri;
  // The bare name, without its prefix. For the millimetre space it must be the constant MM itself,
  // because the test compares the pointers.
  const char *space; /* the name the rendered space= carries; nullptr: rejected */
};

std::string pt(const std::string &rest)
{
  return PT_PREFIX + rest;
}
std::string zm(const std::string &rest)
{
  return ZOOM_PREFIX + rest;
}

constexpr space_kind PT = space_kind::pantilt;
constexpr space_kind ZM = space_kind::zoom;
/* The millimetre zoom space is recognised, but no zoom position can be
 * rendered in it: such a handle fails its full render instead. */
constexpr const char *MM = "PositionSpaceMillimeter";

// PositionGenericSpace exists for both kinds, so the prefix has to decide: the pan-tilt slot
// refuses it under the zoom prefix and the other way round. White space is skipped before the URI
// but not between prefix and name.
const uri_case SPACE_URIS[] = {
    {PT, pt("PositionGenericSpace"), "PositionGenericSpace"},
    {PT, pt("SphericalPositionSpaceDegrees"), "SphericalPositionSpaceDegrees"},
    {PT, pt("DigitalPositionSpace"), "DigitalPositionSpace"},
    {ZM, zm("PositionGenericSpace"), "PositionGenericSpace"},
    {ZM, zm("PositionSpaceMillimeter"), MM},
    {ZM, zm("NormalizedDigitalPosition"), "NormalizedDigitalPosition"},
    /* Leading white space of every isspace kind is skipped. */
    {PT, "   " + pt("DigitalPositionSpace"), "DigitalPositionSpace"},
    {PT, "\t\n\v\f\r " + pt("SphericalPositionSpaceDegrees"), "SphericalPositionSpaceDegrees"},
    {ZM, "\n\t " + zm("NormalizedDigitalPosition"), "NormalizedDigitalPosition"},
    /* After the name: end, or white space and then anything. */
    {PT, pt("DigitalPositionSpace") + " and more text", "DigitalPositionSpace"},
    {PT, pt("DigitalPositionSpace") + "\tx", "DigitalPositionSpace"},
    {PT, pt("PositionGenericSpace") + "\n", "PositionGenericSpace"},
    {PT, pt("PositionGenericSpace") + "\r\n", "PositionGenericSpace"},
    {PT, pt("PositionGenericSpace") + " ", "PositionGenericSpace"},
    {ZM, zm("PositionSpaceMillimeter") + " trailing", MM},
    {ZM, zm("NormalizedDigitalPosition") + "\v", "NormalizedDigitalPosition"},
    /* Any other character after the name rejects it. */
    {PT, pt("DigitalPositionSpaceX"), nullptr},
    {PT, pt("DigitalPositionSpaces"), nullptr},
    {PT, pt("PositionGenericSpace_"), nullptr},
    {PT, pt("PositionGenericSpace/"), nullptr},
    {PT, pt("PositionGenericSpace") + "\xa0", nullptr}, /* not white space in the C locale */
    {PT, "\xa0" + pt("PositionGenericSpace"), nullptr},
    {ZM, zm("NormalizedDigitalPositionA"), nullptr},
    {ZM, zm("PositionGenericSpace_"), nullptr},
    /* Prefix with a character missing, other scheme, other case. */
    {PT, "http://www.onvif.org/ver10/tptz/PanTiltSpacesPositionGenericSpace", nullptr},
    {PT, "http://www.onvif.org/ver10/tptz/PanTiltSpace/PositionGenericSpace", nullptr},
    {PT, "http:/www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", nullptr},
    {PT, "ttp://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", nullptr},
    {PT, "https://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", nullptr},
    {PT, "HTTP://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", nullptr},
    {PT, "http://www.onvif.org/ver10/tptz/pantiltspaces/PositionGenericSpace", nullptr},
    {PT, pt("positionGenericSpace"), nullptr},
    {PT, pt("DigitalPositionspace"), nullptr},
    {ZM, "http://www.onvif.org/ver10/tptz/ZoomSpacesPositionGenericSpace", nullptr},
    {ZM, "http://www.onvif.org/ver10/tptz/ZoomSpace/PositionGenericSpace", nullptr},
    {ZM, "https://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace", nullptr},
    {ZM, "http://www.onvif.org/ver10/tptz/zoomspaces/PositionGenericSpace", nullptr},
    {ZM, "http://www.onvif.org/ver10/tptz/ZoomSpaces/positiongenericspace", nullptr},
    /* Names shortened, missing, or belonging to the other kind of space. */
    {PT, pt("DigitalPosition"), nullptr},
    {PT, pt(""), nullptr},
    {PT, pt(" PositionGenericSpace"), nullptr},
    {PT, pt("NormalizedDigitalPosition"), nullptr},
    {PT, pt("PositionSpaceMillimeter"), nullptr},
    {PT, zm("PositionGenericSpace"), nullptr},
    {PT, "", nullptr},
    {PT, " \t", nullptr},
    {PT, "PositionGenericSpace", nullptr},
    {ZM, zm("PositionSpace"), nullptr},
    {ZM, zm("SphericalPositionSpaceDegrees"), nullptr},
    {ZM, zm("DigitalPositionSpace"), nullptr},
    {ZM, pt("PositionGenericSpace"), nullptr},
    {ZM, "", nullptr},
};

/* The space= attribute of the first `element` of a rendered text, or ""
 * when there is none. */
std::string space_of(const std::string &text, const std::string &element)
{
  // The space after the name keeps a longer element name with the same start from matching.
  const std::size_t start = text.find("<" + element + " ");
  if (start == std::string::npos)
    return "";
  const std::string attribute = "space=\"";
  const std::size_t value = text.find(attribute, start);
  const std::size_t end = text.find('"', value + attribute.size());
  // The attribute must lie before the '>' that closes this tag. Without that test an element
  // lacking space= would be given the attribute of a later one.
  if (value == std::string::npos || end == std::string::npos || text.find('>', start) < value)
    return "";
  // The value starts after the opening quote and ends before the closing one, so the length leaves
  // out the 7 characters of space=" as well.
  return text.substr(value + attribute.size(), end - value - attribute.size());
}

TEST_F(HandleTest, SpaceUriRecognition)
{
  const wsptzmd_sample sample = test::example_sample();
  for (const uri_case &c : SPACE_URIS) {
    const bool pantilt = c.kind == space_kind::pantilt;
    SCOPED_TRACE(std::string(pantilt ? "pantilt_space" : "zoom_space") + " \"" + c.uri + "\"");
    fake_status_cache::reset();
    fake_status_cache::set_device();
    /* The other space is one that renders, and differs from the tested
     * one in each slot. */
    const char *pantilt_space = pantilt ? c.uri.c_str() : PT_DEGREES;
    // Tested and companion space have different names in each accepted row, so mixing up the two
    // arguments would show in the text.
    const char *zoom_space = pantilt ? ZOOM_DIGITAL : c.uri.c_str();
    wsptzmd_handle *h = nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    const gboolean ok = wsptzmd_init(&h, 1, pantilt_space, zoom_space, &filter);
    // An unknown URI is an ordinary failure: unlike a NULL argument, it logs nothing.
    expect_no_messages();
    if (!c.space) {
      EXPECT_EQ(FALSE, ok);
      EXPECT_EQ(nullptr, h);
      /* Recognition comes before the status-cache read. */
      EXPECT_TRUE(fake_status_cache::calls().empty());
      continue;
    }
    ASSERT_EQ(TRUE, ok);
    ASSERT_NE(nullptr, h);
    char *xml = nullptr;
    const gboolean rendered = wsptzmd_render_xml(h, &sample, &xml);
    const std::string text = test::take_text(xml);
    expect_no_messages();
    // Compares addresses, not characters. A row that spelled the name as a literal instead of
    // using MM might take the other branch and fail.
    if (c.space == MM) {
      EXPECT_EQ(FALSE, rendered) << text;
    } else {
      ASSERT_EQ(TRUE, rendered);
      // Both elements are checked for each row, the companion too, so a tested URI can't alter the
      // other slot unnoticed.
      EXPECT_EQ(pantilt ? pt(c.space) : pt("SphericalPositionSpaceDegrees"),
                space_of(text, "tt:PanTilt"));
      EXPECT_EQ(pantilt ? zm("NormalizedDigitalPosition") : zm(c.space), space_of(text, "tt:Zoom"));
    }
    // Each accepted row makes its own handle; a refused row left h NULL and has gone on to the
    // next.
    wsptzmd_free(h);
  }
}

/* ---- what set-up keeps ---- */

TEST_F(HandleTest, InitKeepsTheGroupAndACopyOfTheFilter)
{
  // 5 is neither TRUE nor FALSE and must count as set, so statuses are wanted and positions are
  // not.
  wsptzmd_filter filter = {5, 0};
  wsptzmd_handle *h = make_handle(PT_DIGITAL, ZOOM_MM, filter, 77);
  ASSERT_NE(nullptr, h);
  /* The caller's record may be temporary. */
  filter = {0, 9};
  wsptzmd_sample sample;
  ASSERT_EQ(TRUE, wsptzmd_sample_state(h, &sample));
  const std::vector<test::cache_call> calls = fake_status_cache::calls();
  // Both reads must name group 77, the number given to make_handle, appended to the group prefix.
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("PTZ_POSITION_IS77", calls[0].group);
  EXPECT_EQ("PTZ_POSITION_IS77", calls[1].group);
  /* Status only: no position, so the millimetre zoom space never has to
   * render one. */
  char *xml = nullptr;
  // If the handle followed the caller's changed record, it would want a position, and the
  // millimetre space would make this render fail.
  ASSERT_EQ(TRUE, wsptzmd_render_xml(h, &sample, &xml));
  const std::string text = test::take_text(xml);
  EXPECT_NE(std::string::npos, text.find("<tt:MoveStatus>")) << text;
  EXPECT_EQ(std::string::npos, text.find("<tt:Position>")) << text;
}

TEST_F(HandleTest, HandlesAreIndependent)
{
  wsptzmd_handle *a = make_handle(PT_GENERIC, ZOOM_GENERIC, {TRUE, FALSE}, 1);
  // Changes the cache between the two set-ups. A rate of 4 means 1000 / 4 = 250 ms, and pan status
  // 7 lies outside 0 to 2, so b has no pan-tilt support.
  fake_status_cache::set_device(/*update_rate=*/4, /*pan_status=*/7);
  wsptzmd_handle *b = make_handle(PT_DEGREES, ZOOM_DIGITAL, {FALSE, TRUE}, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  gboolean pt = FALSE, zoom = FALSE;
  ASSERT_EQ(TRUE, wsptzmd_get_support(a, &pt, &zoom));
  EXPECT_EQ(TRUE, pt);
  // Read after the cache changed, so 100 shows that a keeps what it found at its own set-up.
  EXPECT_EQ(100, wsptzmd_get_sampling_interval(a));
  ASSERT_EQ(TRUE, wsptzmd_get_support(b, &pt, &zoom));
  EXPECT_EQ(FALSE, pt);
  EXPECT_EQ(250, wsptzmd_get_sampling_interval(b));
}

/* ---- the sampling interval from UPDATE_RATE ---- */

TEST_F(HandleTest, SamplingIntervalFromUpdateRate)
{
  // The interval is 1000 over the rate, cut to a whole number: 7 gives 142. A positive rate never
  // gives less than 1, so 5000 gives 1 and not 0. Zero and negative rates give 0.
  const struct {
    gint32 rate;
    gint32 interval;
  } cases[] = {
      {3, 333}, {7, 142}, {999, 1}, {1000, 1}, {5000, 1}, {1, 1000},    {2, 500},
      {500, 2}, {501, 1}, {0, 0},   {-5, 0},   {-1, 0},   {INT_MAX, 1}, {INT_MIN, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("UPDATE_RATE " + std::to_string(c.rate));
    // Replaces the rate alone; the statuses from SetUp stay usable.
    fake_status_cache::set_int("UPDATE_RATE", c.rate);
    wsptzmd_handle *h = nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    ASSERT_EQ(TRUE, wsptzmd_init(&h, 1, PT_GENERIC, ZOOM_GENERIC, &filter));
    EXPECT_EQ(c.interval, wsptzmd_get_sampling_interval(h));
    wsptzmd_free(h);
  }
}

/* ---- the support flags from the set-up statuses ---- */

TEST_F(HandleTest, SupportFlagsFromSetUpValues)
{
  // Read as unsigned, -1 becomes 4294967295 and fails the limit of 2, so negative statuses mean no
  // support. The zoom position is compared as signed, so even INT_MIN is below 32765 and keeps
  // zoom supported.
  const struct {
    gint32 pan_status, tilt_status, zoom_status, zoom_durmo;
    gboolean pantilt_supported, zoom_supported;
  } cases[] = {
      {0, 0, 0, 5000, TRUE, TRUE},
      {1, 2, 1, 0, TRUE, TRUE},
      {2, 2, 2, 9999, TRUE, TRUE},
      /* Pan and tilt must both be 0..2; the test is unsigned. */
      {3, 0, 0, 0, FALSE, TRUE},
      {-1, 0, 0, 0, FALSE, TRUE},
      {0, 3, 0, 0, FALSE, TRUE},
      {0, -1, 0, 0, FALSE, TRUE},
      {INT_MIN, INT_MIN, 0, 0, FALSE, TRUE},
      {INT_MAX, 0, 0, 0, FALSE, TRUE},
      /* Zoom status 0..2 (unsigned test) ... */
      {0, 0, 3, 0, TRUE, FALSE},
      {0, 0, -1, 0, TRUE, FALSE},
      {0, 0, INT_MIN, 0, TRUE, FALSE},
      /* ... and a zoom position below 32765 (signed test). */
      {0, 0, 0, 32764, TRUE, TRUE},
      {0, 0, 0, 32765, TRUE, FALSE},
      {0, 0, 0, 32766, TRUE, FALSE},
      {0, 0, 0, 32767, TRUE, FALSE},
      {0, 0, 0, 100000, TRUE, FALSE},
      {0, 0, 0, INT_MAX, TRUE, FALSE},
      {0, 0, 0, -1, TRUE, TRUE},
      {0, 0, 0, INT_MIN, TRUE, TRUE},
      {0, 0, 5, 32765, TRUE, FALSE},
      {-1, 3, -1, 32765, FALSE, FALSE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("PAN_STATUS " + std::to_string(c.pan_status) + ", TILT_STATUS " +
                 std::to_string(c.tilt_status) + ", ZOOM_STATUS " + std::to_string(c.zoom_status) +
                 ", ZOOM_DURMO " + std::to_string(c.zoom_durmo));
    fake_status_cache::set_device(10, c.pan_status, c.tilt_status, c.zoom_status, c.zoom_durmo);
    wsptzmd_handle *h = nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    /* Unusable values are no failure: the handle is still made. */
    ASSERT_EQ(TRUE, wsptzmd_init(&h, 1, PT_GENERIC, ZOOM_GENERIC, &filter));
    // 7 is neither TRUE nor FALSE, so a flag the function failed to write would not pass for a
    // result.
    gboolean pantilt = 7, zoom = 7;
    EXPECT_EQ(TRUE, wsptzmd_get_support(h, &pantilt, &zoom));
    EXPECT_EQ(c.pantilt_supported, pantilt);
    EXPECT_EQ(c.zoom_supported, zoom);
    wsptzmd_free(h);
  }
  // Checked once after all rows: unusable device values turn support off without a message.
  expect_no_messages();
}

TEST_F(HandleTest, GetSupportPreconditions)
{
  wsptzmd_handle *h = make_handle();
  ASSERT_NE(nullptr, h);
  // One condition covers all three pointers, so the four calls below log the same text whichever
  // is NULL.
  const char *expr = "h && pantilt_status_supported && zoom_status_supported";
  gboolean pantilt = 7, zoom = 7;

  EXPECT_EQ(FALSE, wsptzmd_get_support(nullptr, &pantilt, &zoom));
  EXPECT_EQ(FALSE, wsptzmd_get_support(h, nullptr, &zoom));
  EXPECT_EQ(FALSE, wsptzmd_get_support(h, &pantilt, nullptr));
  EXPECT_EQ(FALSE, wsptzmd_get_support(nullptr, nullptr, nullptr));
  expect_messages(
      {test::critical("wsptzmd_get_support", expr), test::critical("wsptzmd_get_support", expr),
       test::critical("wsptzmd_get_support", expr), test::critical("wsptzmd_get_support", expr)});
  // Where one output pointer was good and the other NULL, the good one must not have been written
  // either.
  EXPECT_EQ(7, pantilt);
  EXPECT_EQ(7, zoom);
}

TEST_F(HandleTest, NullHandleQueriesAreQuiet)
{
  // 0 is also the answer for an unusable rate, so a caller can't tell a NULL handle from that by
  // the interval. Unlike wsptzmd_get_support, this query and wsptzmd_free take NULL without a
  // message.
  EXPECT_EQ(0, wsptzmd_get_sampling_interval(nullptr));
  wsptzmd_free(nullptr);
  expect_no_messages();
}

} // namespace
