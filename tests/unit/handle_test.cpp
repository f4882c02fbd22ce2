/* Set-up of a handle: argument checks, space URI recognition, what the
 * device's set-up values make of the support flags and the sampling
 * interval, and the queries. */
#include <climits>
#include <string>

#include "handle/handle.h"
#include "test_support.h"

namespace {

using test::fake_status_cache;

constexpr const char *PT_PREFIX = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
constexpr const char *ZOOM_PREFIX = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";

class HandleTest : public test::library_test {
protected:
  void SetUp() override
  {
    library_test::SetUp();
    fake_status_cache::set_device();
  }
};

/* ---- wsptzmd_init preconditions ---- */

struct init_precondition_case {
  const char *label;
  bool null_h;          /* pass NULL for h */
  bool h_points_to_set; /* *h already holds a handle */
  bool null_pantilt;
  bool null_zoom;
  bool null_filter;
  guint32 group;
  const char *pantilt; /* used when not null_pantilt */
  const char *expr;    /* the reported check */
};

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
    fake_status_cache::reset();
    fake_status_cache::set_device();

    wsptzmd_handle *h = c.h_points_to_set ? held : nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    const char *pantilt = c.null_pantilt ? nullptr : c.pantilt ? c.pantilt : PT_GENERIC;

    EXPECT_EQ(FALSE, wsptzmd_init(c.null_h ? nullptr : &h, c.group, pantilt,
                                  c.null_zoom ? nullptr : ZOOM_GENERIC,
                                  c.null_filter ? nullptr : &filter));
    expect_messages({test::critical("wsptzmd_init", c.expr)});
    EXPECT_EQ(c.h_points_to_set ? held : nullptr, h);
    EXPECT_TRUE(fake_status_cache::calls().empty()) << "the status cache was read";
  }
}

/* ---- space URI recognition ---- */

struct uri_case {
  std::string uri;
  int index; /* -1: rejected */
};

std::string pt(const std::string &rest)
{
  return PT_PREFIX + rest;
}
std::string zm(const std::string &rest)
{
  return ZOOM_PREFIX + rest;
}

const uri_case PANTILT_URIS[] = {
    {pt("PositionGenericSpace"), 0},
    {pt("SphericalPositionSpaceDegrees"), 1},
    {pt("DigitalPositionSpace"), 2},
    /* Leading white space of every isspace kind is skipped. */
    {"   " + pt("DigitalPositionSpace"), 2},
    {"\t\n\v\f\r " + pt("SphericalPositionSpaceDegrees"), 1},
    /* After the name: end, or white space and then anything. */
    {pt("DigitalPositionSpace") + " and more text", 2},
    {pt("DigitalPositionSpace") + "\tx", 2},
    {pt("PositionGenericSpace") + "\n", 0},
    {pt("PositionGenericSpace") + "\r\n", 0},
    {pt("PositionGenericSpace") + " ", 0},
    /* Any other character after the name rejects it. */
    {pt("DigitalPositionSpaceX"), -1},
    {pt("DigitalPositionSpaces"), -1},
    {pt("PositionGenericSpace_"), -1},
    {pt("PositionGenericSpace/"), -1},
    {pt("PositionGenericSpace") + "\xa0", -1}, /* not white space in the C locale */
    {"\xa0" + pt("PositionGenericSpace"), -1},
    /* Prefix with a character missing, other scheme, other case. */
    {"http://www.onvif.org/ver10/tptz/PanTiltSpacesPositionGenericSpace", -1},
    {"http://www.onvif.org/ver10/tptz/PanTiltSpace/PositionGenericSpace", -1},
    {"http:/www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", -1},
    {"ttp://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", -1},
    {"https://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", -1},
    {"HTTP://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace", -1},
    {"http://www.onvif.org/ver10/tptz/pantiltspaces/PositionGenericSpace", -1},
    {pt("positionGenericSpace"), -1},
    {pt("DigitalPositionspace"), -1},
    /* Names shortened, missing, or belonging to the other kind of space. */
    {pt("DigitalPosition"), -1},
    {pt(""), -1},
    {pt(" PositionGenericSpace"), -1},
    {pt("NormalizedDigitalPosition"), -1},
    {pt("PositionSpaceMillimeter"), -1},
    {zm("PositionGenericSpace"), -1},
    {"", -1},
    {" \t", -1},
    {"PositionGenericSpace", -1},
};

const uri_case ZOOM_URIS[] = {
    {zm("PositionGenericSpace"), 0},
    {zm("PositionSpaceMillimeter"), 1},
    {zm("NormalizedDigitalPosition"), 2},
    {"\n\t " + zm("NormalizedDigitalPosition"), 2},
    {zm("PositionSpaceMillimeter") + " trailing", 1},
    {zm("NormalizedDigitalPosition") + "\v", 2},
    {zm("NormalizedDigitalPositionA"), -1},
    {zm("PositionGenericSpace_"), -1},
    {"http://www.onvif.org/ver10/tptz/ZoomSpacesPositionGenericSpace", -1},
    {"http://www.onvif.org/ver10/tptz/ZoomSpace/PositionGenericSpace", -1},
    {"https://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace", -1},
    {"http://www.onvif.org/ver10/tptz/zoomspaces/PositionGenericSpace", -1},
    {"http://www.onvif.org/ver10/tptz/ZoomSpaces/positiongenericspace", -1},
    {zm("PositionSpace"), -1},
    {zm("SphericalPositionSpaceDegrees"), -1},
    {zm("DigitalPositionSpace"), -1},
    {pt("PositionGenericSpace"), -1},
    {"", -1},
};

TEST_F(HandleTest, PanTiltSpaceUriRecognition)
{
  for (const uri_case &c : PANTILT_URIS) {
    SCOPED_TRACE("pantilt_space \"" + c.uri + "\"");
    fake_status_cache::reset();
    fake_status_cache::set_device();
    wsptzmd_handle *h = nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    const gboolean ok = wsptzmd_init(&h, 1, c.uri.c_str(), ZOOM_DIGITAL, &filter);
    expect_no_messages();
    if (c.index < 0) {
      EXPECT_EQ(FALSE, ok);
      EXPECT_EQ(nullptr, h);
      /* Recognition comes before the status-cache read. */
      EXPECT_TRUE(fake_status_cache::calls().empty());
    } else {
      ASSERT_EQ(TRUE, ok);
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(c.index, h->pantilt_space);
      EXPECT_EQ(2, h->zoom_space);
    }
    wsptzmd_free(h);
  }
}

TEST_F(HandleTest, ZoomSpaceUriRecognition)
{
  for (const uri_case &c : ZOOM_URIS) {
    SCOPED_TRACE("zoom_space \"" + c.uri + "\"");
    fake_status_cache::reset();
    fake_status_cache::set_device();
    wsptzmd_handle *h = nullptr;
    const wsptzmd_filter filter = {TRUE, TRUE};
    const gboolean ok = wsptzmd_init(&h, 1, PT_DEGREES, c.uri.c_str(), &filter);
    expect_no_messages();
    if (c.index < 0) {
      EXPECT_EQ(FALSE, ok);
      EXPECT_EQ(nullptr, h);
      EXPECT_TRUE(fake_status_cache::calls().empty());
    } else {
      ASSERT_EQ(TRUE, ok);
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(1, h->pantilt_space);
      EXPECT_EQ(c.index, h->zoom_space);
    }
    wsptzmd_free(h);
  }
}

/* ---- what set-up stores ---- */

TEST_F(HandleTest, InitStoresGroupAndACopyOfTheFilter)
{
  wsptzmd_filter filter = {5, 0};
  wsptzmd_handle *h = nullptr;
  ASSERT_EQ(TRUE, wsptzmd_init(&h, 77, PT_DIGITAL, ZOOM_MM, &filter));
  /* The caller's record may be temporary. */
  filter = {0, 9};
  EXPECT_EQ(77u, h->group);
  EXPECT_EQ(5, h->filter.status);
  EXPECT_EQ(0, h->filter.position);
  EXPECT_EQ(2, h->pantilt_space);
  EXPECT_EQ(1, h->zoom_space);
  wsptzmd_free(h);
}

TEST_F(HandleTest, HandlesAreIndependent)
{
  wsptzmd_handle *a = make_handle(PT_GENERIC, ZOOM_GENERIC, {TRUE, FALSE}, 1);
  fake_status_cache::set_device(/*update_rate=*/4, /*pan_status=*/7);
  wsptzmd_handle *b = make_handle(PT_DEGREES, ZOOM_DIGITAL, {FALSE, TRUE}, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  gboolean pt = FALSE, zoom = FALSE;
  ASSERT_EQ(TRUE, wsptzmd_get_support(a, &pt, &zoom));
  EXPECT_EQ(TRUE, pt);
  EXPECT_EQ(100, wsptzmd_get_sampling_interval(a));
  ASSERT_EQ(TRUE, wsptzmd_get_support(b, &pt, &zoom));
  EXPECT_EQ(FALSE, pt);
  EXPECT_EQ(250, wsptzmd_get_sampling_interval(b));
}

/* ---- the sampling interval from UPDATE_RATE ---- */

TEST_F(HandleTest, SamplingIntervalFromUpdateRate)
{
  const struct {
    gint32 rate;
    gint32 interval;
  } cases[] = {
      {3, 333}, {7, 142}, {999, 1}, {1000, 1}, {5000, 1}, {1, 1000},    {2, 500},
      {500, 2}, {501, 1}, {0, 0},   {-5, 0},   {-1, 0},   {INT_MAX, 1}, {INT_MIN, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("UPDATE_RATE " + std::to_string(c.rate));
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
    gboolean pantilt = 7, zoom = 7;
    EXPECT_EQ(TRUE, wsptzmd_get_support(h, &pantilt, &zoom));
    EXPECT_EQ(c.pantilt_supported, pantilt);
    EXPECT_EQ(c.zoom_supported, zoom);
    wsptzmd_free(h);
  }
  expect_no_messages();
}

TEST_F(HandleTest, GetSupportPreconditions)
{
  wsptzmd_handle *h = make_handle();
  ASSERT_NE(nullptr, h);
  const char *expr = "h && pantilt_status_supported && zoom_status_supported";
  gboolean pantilt = 7, zoom = 7;

  EXPECT_EQ(FALSE, wsptzmd_get_support(nullptr, &pantilt, &zoom));
  EXPECT_EQ(FALSE, wsptzmd_get_support(h, nullptr, &zoom));
  EXPECT_EQ(FALSE, wsptzmd_get_support(h, &pantilt, nullptr));
  EXPECT_EQ(FALSE, wsptzmd_get_support(nullptr, nullptr, nullptr));
  expect_messages(
      {test::critical("wsptzmd_get_support", expr), test::critical("wsptzmd_get_support", expr),
       test::critical("wsptzmd_get_support", expr), test::critical("wsptzmd_get_support", expr)});
  EXPECT_EQ(7, pantilt);
  EXPECT_EQ(7, zoom);
}

TEST_F(HandleTest, NullHandleQueriesAreQuiet)
{
  EXPECT_EQ(0, wsptzmd_get_sampling_interval(nullptr));
  wsptzmd_free(nullptr);
  expect_no_messages();
}

} // namespace
