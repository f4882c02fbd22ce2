// SPDX-License-Identifier: MIT
/* Change rendering: which of the four items count as changed under the
 * filter and the support flags, how raw values compare (NaN, signed zero,
 * angles that wrapped), what the fragment then holds, and the failures. */
#include <limits>
#include <set>
#include <string>

#include "render_support.h"

namespace {

using namespace test;
using F = render_fixture;

// Runs wsptzmd_render_changes_xml over pairs of samples and checks its return value, the changed
// flag and the exact text. The previous sample comes from earlier() and the newer one from
// example_sample(), so before any edit the two differ in time alone; a test then edits one or both
// to make the change it wants. The expected text is built from the newer sample's values, with
// EXAMPLE_TIME as its time. Most outcomes are rows of CHANGES run by one loop, while the later
// tests make direct calls where a failure, a log message or an untouched output matters.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

/* The previous sample: the example half a second earlier. */
wsptzmd_sample earlier()
{
  // Starting from a copy keeps every field but the time equal to the newer sample, so what a test
  // edits afterwards is the whole difference. The first row of CHANGES relies on this: a new time
  // alone is no change.
  wsptzmd_sample s = example_sample();
  s.time.tv_sec -= 1;
  s.time.tv_usec = 623456;
  return s;
}

// The newer sample's pan 30 and tilt -45 over 180 give 0.166667 and -0.25. Rows that edit the
// previous sample still expect these numbers, because the fragment is printed from the newer one.
// This and ZOOM_POSITION must stay above CHANGES, whose initialiser reads them: such objects are
// set up in the order they are defined.
const std::string PANTILT_POSITION =
    ptz::pantilt_at("0.166667", "-0.250000", "PositionGenericSpace");
// A zoom_durmo of 5000 over the top value 9999 gives 0.500050.
const std::string ZOOM_POSITION = ptz::zoom_at("0.500050", "PositionGenericSpace");

// One row: a handle's filter and support flags, an edit for each sample, and the expected result.
// The edits are plain function pointers, so the lambdas in the table can't capture anything.
struct change_case {
  // Also the key looked up in SCHEMA_REJECTS, so a row listed there must be renamed in both
  // places.
  const char *label;
  wsptzmd_filter filter;
  bool pantilt_supported;
  bool zoom_supported;
  // Applied to the copy from earlier(); edit_new is applied to the copy from example_sample().
  void (*edit_prev)(wsptzmd_sample &);
  void (*edit_new)(wsptzmd_sample &);
  gboolean changed;
  std::string body; /* the fragment between root and time, when changed */
};

// Fills the slot of a sample that stays as it is. The loop calls both pointers without a test, so
// a null one would crash.
void none(wsptzmd_sample &) {}

// A position is written whole when one of its values moved: the pan row and the tilt row both
// expect x and y. In a body the position comes before the move status.
const change_case CHANGES[] = {
    {"identical but for the time", {TRUE, TRUE}, true, true, none, none, FALSE, ""},
    {"only pantilt_status",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.pantilt_status = PTZ_MOVE_STATUS_IDLE; },
     none,
     TRUE,
     ptz::move_status(ptz::pantilt_status("MOVING"))},
    {"only zoom_status",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.zoom_status = PTZ_MOVE_STATUS_UNKNOWN; },
     none,
     TRUE,
     ptz::move_status(ptz::zoom_status("IDLE"))},
    {"only pan",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.pan = 29.5f; },
     none,
     TRUE,
     ptz::position(PANTILT_POSITION)},
    {"only tilt",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.tilt = 0.0f; },
     none,
     TRUE,
     ptz::position(PANTILT_POSITION)},
    /* Printed from zoom_durmo, which did not change: zoom space 0 shows
     * only one of the two zoom values, both count. */
    {"only zoom_mag",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.zoom_mag = 2.0f; },
     none,
     TRUE,
     ptz::position(ZOOM_POSITION)},
    {"only zoom_durmo",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.zoom_durmo = 4999; },
     none,
     TRUE,
     ptz::position(ZOOM_POSITION)},
    {"everything",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) {
       // Tilt and zoom_mag are left equal, as one differing value for each position is enough to
       // have it written.
       s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
       s.zoom_status = PTZ_MOVE_STATUS_MOVING;
       s.pan = 0.0f;
       s.zoom_durmo = 0;
     },
     none,
     TRUE,
     ptz::position(PANTILT_POSITION + ZOOM_POSITION) +
         ptz::move_status(ptz::pantilt_status("MOVING") + ptz::zoom_status("IDLE"))},
    {"filter status only, only pan",
     {TRUE, FALSE},
     true,
     true,
     [](wsptzmd_sample &s) { s.pan = 0.0f; },
     none,
     FALSE,
     ""},
    {"filter position only, both statuses",
     {FALSE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) {
       // Both statuses differ, yet the filter leaves statuses out and no position value moved, so
       // the result is no change at all.
       s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
       s.zoom_status = PTZ_MOVE_STATUS_MOVING;
     },
     none,
     FALSE,
     ""},
    {"filter neither, everything",
     {FALSE, FALSE},
     true,
     true,
     [](wsptzmd_sample &s) {
       s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
       s.pan = 0.0f;
       s.zoom_durmo = 0;
     },
     none,
     FALSE,
     ""},
    {"filter status only, status and pan",
     {TRUE, FALSE},
     true,
     true,
     [](wsptzmd_sample &s) {
       // The status makes this a change, but the pan that also moved must stay out of the body
       // because positions are filtered out.
       s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
       s.pan = 0.0f;
     },
     none,
     TRUE,
     ptz::move_status(ptz::pantilt_status("MOVING"))},
    {"pan-tilt unsupported, INVALID, only zoom_status",
     {TRUE, TRUE},
     false,
     true,
     [](wsptzmd_sample &s) {
       // INVALID is accepted here because the handle doesn't support pan-tilt; on a supporting
       // handle the same sample is refused, as the Preconditions test shows. Just the zoom status
       // remains to be compared and written.
       s.pantilt_status = PTZ_MOVE_STATUS_INVALID;
       s.zoom_status = PTZ_MOVE_STATUS_MOVING;
     },
     [](wsptzmd_sample &s) { s.pantilt_status = PTZ_MOVE_STATUS_INVALID; },
     TRUE,
     ptz::move_status(ptz::zoom_status("IDLE"))},
    {"pan-tilt unsupported, INVALID, only zoom_durmo",
     {TRUE, TRUE},
     false,
     true,
     [](wsptzmd_sample &s) {
       s.pantilt_status = PTZ_MOVE_STATUS_INVALID;
       s.zoom_durmo = 1;
     },
     [](wsptzmd_sample &s) { s.pantilt_status = PTZ_MOVE_STATUS_INVALID; },
     TRUE,
     ptz::position(ZOOM_POSITION)},
    {"pan-tilt unsupported, its status and pan change",
     {TRUE, TRUE},
     false,
     true,
     [](wsptzmd_sample &s) {
       // Without pan-tilt support neither the status nor the angles are compared, so two real
       // differences still count as none.
       s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
       s.pan = 0.0f;
     },
     none,
     FALSE,
     ""},
    {"pan-tilt unsupported, INVALID to MOVING with pan",
     {TRUE, TRUE},
     false,
     true,
     [](wsptzmd_sample &s) {
       s.pantilt_status = PTZ_MOVE_STATUS_INVALID;
       s.pan = 0.0f;
     },
     none,
     FALSE,
     ""},
    {"zoom unsupported, INVALID, zoom and pan change",
     {TRUE, TRUE},
     true,
     false,
     [](wsptzmd_sample &s) {
       // Missing zoom support hides the zoom_durmo change from 0 to 5000, and the body holds the
       // pan-tilt position alone.
       s.zoom_status = PTZ_MOVE_STATUS_INVALID;
       s.zoom_durmo = 0;
       s.pan = 0.0f;
     },
     [](wsptzmd_sample &s) { s.zoom_status = PTZ_MOVE_STATUS_INVALID; },
     TRUE,
     ptz::position(PANTILT_POSITION)},
    /* Raw angles are compared: 190 and -170 render alike but differ. */
    {"pan 190 to -170",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.pan = 190.0f; },
     [](wsptzmd_sample &s) { s.pan = -170.0f; },
     TRUE,
     ptz::position(ptz::pantilt_at("-0.944444", "-0.250000", "PositionGenericSpace"))},
    {"pan -0.0 and +0.0",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.pan = -0.0f; },
     [](wsptzmd_sample &s) { s.pan = 0.0f; },
     FALSE,
     ""},
    {"pan NaN in both",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.pan = NAN_F; },
     [](wsptzmd_sample &s) { s.pan = NAN_F; },
     TRUE,
     ptz::position(ptz::pantilt_at("nan", "-0.250000", "PositionGenericSpace"))},
    {"zoom_mag NaN in both, zoom space 0",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) { s.zoom_mag = NAN_F; },
     [](wsptzmd_sample &s) { s.zoom_mag = NAN_F; },
     TRUE,
     ptz::position(ZOOM_POSITION)},
    /* The zoom position is not written, so its refusal never comes up. */
    {"zoom_durmo 10000 in both, only pan",
     {TRUE, TRUE},
     true,
     true,
     [](wsptzmd_sample &s) {
       // Above the limit of 9999, but equal in both samples, so the zoom doesn't count as changed.
       // With 10000 in one sample only it would be due for writing or at least for comparison as a
       // change.
       s.zoom_durmo = 10000;
       s.pan = 0.0f;
     },
     [](wsptzmd_sample &s) { s.zoom_durmo = 10000; },
     TRUE,
     ptz::position(PANTILT_POSITION)},
};

/* xs:float has no "nan". */
const std::set<std::string> SCHEMA_REJECTS = {"pan NaN in both"};

class ChangesTest : public render_fixture {};

TEST_F(ChangesTest, WhatCountsAsChangedAndWhatIsWritten)
{
  for (const change_case &c : CHANGES) {
    SCOPED_TRACE(c.label);
    const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_GENERIC, c.filter,
                                            c.pantilt_supported, c.zoom_supported);
    ASSERT_NE(nullptr, h);
    // Fresh copies for each row, so one row's edits can't leak into the next.
    wsptzmd_sample prev = earlier();
    wsptzmd_sample next = example_sample();
    c.edit_prev(prev);
    c.edit_new(next);
    // The last argument asks for the schema check and is false just for labels in SCHEMA_REJECTS,
    // whose text holds "nan".
    const change_result got = render_changes(h, prev, next, SCHEMA_REJECTS.count(c.label) == 0);
    EXPECT_EQ(c.changed, got.changed);
    // Without a change there must be no text at all, not a document with an empty body.
    EXPECT_EQ(c.changed ? ptz::document(c.body, EXAMPLE_TIME) : "", got.text);
  }
}

/* With every item changed the fragment is the full render of the newer
 * sample. */
TEST_F(ChangesTest, AllChangedEqualsFullRender)
{
  for (const char *pantilt : {F::PT_GENERIC, F::PT_DEGREES, F::PT_DIGITAL}) {
    SCOPED_TRACE(pantilt);
    const wsptzmd_handle *h = device_handle(pantilt, F::ZOOM_DIGITAL, {TRUE, TRUE});
    ASSERT_NE(nullptr, h);
    // One value for each of the four items is set apart from the newer sample. Tilt alone stands
    // for the pan-tilt position and zoom_mag alone for the zoom position, so all parts of the full
    // render are due.
    wsptzmd_sample prev = earlier();
    prev.pantilt_status = PTZ_MOVE_STATUS_IDLE;
    prev.zoom_status = PTZ_MOVE_STATUS_MOVING;
    prev.tilt = 1.0f;
    prev.zoom_mag = 1.0f;
    EXPECT_EQ(render(h, example_sample()), render_changes(h, prev, example_sample()).text);
  }
}

/* The same pair of NaN samples is a change on every call. */
TEST_F(ChangesTest, NanIsAChangeEveryTime)
{
  const wsptzmd_handle *h = device_handle(F::PT_DEGREES, F::ZOOM_GENERIC, {FALSE, TRUE});
  ASSERT_NE(nullptr, h);
  wsptzmd_sample s = example_sample();
  s.tilt = NAN_F;
  // The same object is passed as both samples. NaN is unequal to itself, so a comparison by value
  // reports a change each time, where a bytewise one would find the samples equal. The zoom values
  // do compare equal and stay out of the text.
  for (int i = 0; i < 3; ++i) {
    const change_result got = render_changes(h, s, s, false);
    EXPECT_EQ(TRUE, got.changed);
    EXPECT_EQ(ptz::document(ptz::position(ptz::pantilt_at("30.000000", "nan",
                                                          "SphericalPositionSpaceDegrees")),
                            EXAMPLE_TIME),
              got.text);
  }
}

/* The millimetre space cannot be written: a zoom position change fails
 * silently after reporting the change, a zoom status change alone renders
 * without any zoom position. */
TEST_F(ChangesTest, MillimetreZoomSpace)
{
  const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_MM, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and the braced list would not compile.
  for (void (*edit)(wsptzmd_sample &) :
       {+[](wsptzmd_sample &s) { s.zoom_durmo = 1; }, +[](wsptzmd_sample &s) { s.zoom_mag = 9.0f; },
        +[](wsptzmd_sample &s) {
          // Adds a pan-tilt status change that could be written on its own; the call must still
          // fail as a whole and give no partial text.
          s.zoom_mag = 9.0f;
          s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
        }}) {
    wsptzmd_sample prev = earlier();
    edit(prev);
    // 42 is neither TRUE nor FALSE, so the check below proves that the function wrote the flag
    // before it failed.
    gboolean changed = 42;
    char *xml = nullptr;
    const wsptzmd_sample next = example_sample();
    EXPECT_EQ(FALSE, wsptzmd_render_changes_xml(h, &prev, &next, &changed, &xml));
    EXPECT_EQ(TRUE, changed);
    EXPECT_EQ(nullptr, xml);
    // Does nothing for the expected NULL, and releases the text if the call wrongly succeeds.
    g_free(xml);
  }
  expect_no_messages();

  wsptzmd_sample prev = earlier();
  // The zoom values are equal in both samples, so no zoom position is due and the conversion that
  // would fail is not reached.
  prev.zoom_status = PTZ_MOVE_STATUS_MOVING;
  const change_result got = render_changes(h, prev, example_sample());
  EXPECT_EQ(TRUE, got.changed);
  EXPECT_EQ(ptz::document(ptz::move_status(ptz::zoom_status("IDLE")), EXAMPLE_TIME), got.text);
}

/* A writer failure after a change: FALSE, *changed TRUE, no text. */
TEST_F(ChangesTest, WriterFailuresAfterAChange)
{
  const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  const wsptzmd_sample prev = earlier();

  wsptzmd_sample refused_zoom = example_sample();
  // The previous sample holds 5000, so this is a change, and 10000 is one above the accepted
  // maximum of 9999. The conversion refuses it once the change is known.
  refused_zoom.zoom_durmo = 10000;
  gboolean changed = 42;
  char *xml = nullptr;
  EXPECT_EQ(FALSE, wsptzmd_render_changes_xml(h, &prev, &refused_zoom, &changed, &xml));
  EXPECT_EQ(TRUE, changed);
  EXPECT_EQ(nullptr, xml);
  expect_messages(
      {critical("zoom_convert_to_position_generic_space",
                "0 <= sample->zoom_durmo && sample->zoom_durmo <= ZOOM_DURMO_MAX_INT")});

  // The nearest values on either side of the valid microseconds, 0 to 999999.
  for (glong usec : {-1L, 1000000L}) {
    SCOPED_TRACE(usec);
    wsptzmd_sample bad_time = example_sample();
    // Differs from the previous pan of 30, so a fragment is due and the time has to be formatted.
    bad_time.pan = 1.0f;
    bad_time.time.tv_usec = usec;
    changed = 42;
    // The pointer is still NULL after each failure, so it can be passed again; the function
    // requires *xml to be NULL on entry.
    EXPECT_EQ(FALSE, wsptzmd_render_changes_xml(h, &prev, &bad_time, &changed, &xml));
    EXPECT_EQ(TRUE, changed);
    EXPECT_EQ(nullptr, xml);
    const std::vector<log_message> got = take_messages();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(G_LOG_LEVEL_CRITICAL, got[0].level);
    EXPECT_EQ("GLib", got[0].domain);
    // Only the start of GLib's own message is compared, so the rest of its wording may differ
    // between GLib releases.
    EXPECT_EQ(0u, got[0].text.rfind("g_time_val_to_iso8601: assertion", 0)) << got[0].text;

    /* Nothing changed: the time is never formatted. */
    bad_time.pan = prev.pan;
    changed = 42;
    EXPECT_EQ(TRUE, wsptzmd_render_changes_xml(h, &prev, &bad_time, &changed, &xml));
    EXPECT_EQ(FALSE, changed);
    EXPECT_EQ(nullptr, xml);
  }
}

/* The zoom refusal of the full render does not reach the change render
 * while only the pan moves. */
TEST_F(ChangesTest, RefusedZoomOnlyFailsTheFullRender)
{
  const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  wsptzmd_sample next = example_sample();
  // The full render writes the zoom position whether it moved or not, so it meets this value and
  // fails.
  next.zoom_durmo = 10000;
  char *xml = nullptr;
  EXPECT_EQ(FALSE, wsptzmd_render_xml(h, &next, &xml));
  EXPECT_EQ(nullptr, xml);
  expect_messages(
      {critical("zoom_convert_to_position_generic_space",
                "0 <= sample->zoom_durmo && sample->zoom_durmo <= ZOOM_DURMO_MAX_INT")});
  wsptzmd_sample prev = earlier();
  // Equal to the newer sample's refused value, so the change render has no zoom position to write.
  // The pan, going from -30 to 30, is the one difference.
  prev.zoom_durmo = 10000;
  prev.pan = -30.0f;
  const change_result got = render_changes(h, prev, next);
  EXPECT_EQ(TRUE, got.changed);
  EXPECT_EQ(ptz::document(ptz::position(PANTILT_POSITION), EXAMPLE_TIME), got.text);
}

TEST_F(ChangesTest, Preconditions)
{
  const wsptzmd_handle *h = device_handle(F::PT_GENERIC, F::ZOOM_GENERIC, {TRUE, TRUE});
  ASSERT_NE(nullptr, h);
  const wsptzmd_sample good = example_sample();
  wsptzmd_sample pantilt_invalid = good;
  pantilt_invalid.pantilt_status = PTZ_MOVE_STATUS_INVALID;
  wsptzmd_sample zoom_invalid = good;
  zoom_invalid.zoom_status = PTZ_MOVE_STATUS_INVALID;
  // Copied from pantilt_invalid, so both statuses are INVALID and the row shows which of the two
  // checks reports first.
  wsptzmd_sample both_invalid = pantilt_invalid;
  both_invalid.zoom_status = PTZ_MOVE_STATUS_INVALID;

  // The logged text is the condition as spelled in the library, so rewording a condition there
  // means changing these strings too.
  const std::string first = "prev_sample && new_sample && changed && xml && (*xml == NULL)";
  const std::string pantilt_check =
      "!h->pantilt_status_supported || (new_sample->pantilt_status != PTZ_MOVE_STATUS_INVALID && "
      "prev_sample->pantilt_status != PTZ_MOVE_STATUS_INVALID)";
  const std::string zoom_check =
      "!h->zoom_status_supported || (new_sample->zoom_status != PTZ_MOVE_STATUS_INVALID && "
      "prev_sample->zoom_status != PTZ_MOVE_STATUS_INVALID)";
  // Gives *xml a value other than NULL on entry. It is an array on the stack, so the loop must not
  // pass xml to g_free.
  char callers_text[] = "the caller's";
  const struct {
    const char *label;
    const wsptzmd_handle *h;
    const wsptzmd_sample *prev, *next;
    // Flags rather than pointers, since the real addresses belong to variables made anew in each
    // turn of the loop.
    bool null_changed, null_xml;
    char *xml_on_entry;
    std::string expr;
  } cases[] = {
      {"*xml not NULL", h, &good, &good, false, false, callers_text, first},
      {"NULL prev_sample", h, nullptr, &good, false, false, nullptr, first},
      {"NULL new_sample", h, &good, nullptr, false, false, nullptr, first},
      {"NULL changed", h, &good, &good, true, false, nullptr, first},
      {"NULL xml", h, &good, &good, false, true, nullptr, first},
      {"NULL handle", nullptr, &good, &good, false, false, nullptr, "h"},
      {"NULL handle and NULL new_sample", nullptr, &good, nullptr, false, false, nullptr, first},
      {"new pan-tilt INVALID", h, &good, &pantilt_invalid, false, false, nullptr, pantilt_check},
      {"previous pan-tilt INVALID", h, &pantilt_invalid, &good, false, false, nullptr,
       pantilt_check},
      {"new zoom INVALID", h, &good, &zoom_invalid, false, false, nullptr, zoom_check},
      {"previous zoom INVALID", h, &zoom_invalid, &good, false, false, nullptr, zoom_check},
      {"both INVALID", h, &both_invalid, &both_invalid, false, false, nullptr, pantilt_check},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    gboolean changed = 42;
    char *xml = c.xml_on_entry;
    EXPECT_EQ(FALSE,
              wsptzmd_render_changes_xml(c.h, c.prev, c.next, c.null_changed ? nullptr : &changed,
                                         c.null_xml ? nullptr : &xml));
    // A refused call must leave both outputs as it found them: the flag keeps 42 and xml its entry
    // value. The rows with two faults fix the order of the checks: arguments, handle, pan-tilt
    // status, zoom status.
    EXPECT_EQ(42, changed);
    EXPECT_EQ(c.xml_on_entry, xml);
    expect_messages({critical("wsptzmd_render_changes_xml", c.expr)});
  }
}

} // namespace
