// SPDX-License-Identifier: MIT
/*
 * wsptzmdsrc on a test clock: the test moves the time from one sample to
 * the next and sets the stand-in in between, so that each document's
 * running time and the number of documents are exact.
 */
#include <gst/check/gstharness.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video-event.h>

#include "gst_fixture.h"
#include "src_document.h"
#include "status_cache_standin.h"

namespace {

constexpr const char *METADATA_CAPS = "application/x-onvif-metadata, encoding=(string)utf8";
/* Seconds that a wait for the streaming thread may take on an emulator. */
constexpr guint WAIT_S = 20;

class src_clock_test : public gst_fixture {
protected:
  void TearDown() override
  {
    if (harness)
      gst_harness_teardown(harness);
    if (bus) {
      gst_bus_set_flushing(bus, TRUE);
      gst_object_unref(bus);
    }
    gst_fixture::TearDown();
  }

  /* Plays `description` on a test clock at 0; the source has taken its
   * first sample and waits for its next once this returns. */
  void start(const char *description)
  {
    harness = gst_harness_new_parse(description);
    gst_harness_use_testclock(harness);
    bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_play(harness);
    ASSERT_TRUE(source_waits());
  }

  GstElement *source()
  {
    GstElement *element = gst_bin_get_by_name(GST_BIN(harness->element), "src");
    if (element)
      gst_object_unref(element); /* the bin keeps it */
    return element;
  }

  /* Whether the source is back in its wait for the next sample: whatever
   * the last one brought has been pushed. */
  bool source_waits() { return gst_harness_wait_for_clock_id_waits(harness, 1, WAIT_S); }

  /* Moves the time to the next sample's and lets the source take it. */
  void next_sample()
  {
    ASSERT_TRUE(source_waits());
    ASSERT_TRUE(gst_harness_crank_single_clock_wait(harness));
    ASSERT_TRUE(source_waits());
  }
  void next_samples(int count)
  {
    for (int i = 0; i < count; ++i)
      ASSERT_NO_FATAL_FAILURE(next_sample());
  }

  /* Moves the time without reaching the pending sample. */
  void set_time(GstClockTime time) { ASSERT_TRUE(gst_harness_set_time(harness, time)); }
  GstClockTime now()
  {
    GstTestClock *clock = gst_harness_get_testclock(harness);
    const GstClockTime time = gst_clock_get_time(GST_CLOCK(clock));
    gst_object_unref(clock);
    return time;
  }

  /* Asks for a key unit and waits until the source has answered it. */
  void ask_for_key_unit()
  {
    ASSERT_TRUE(gst_harness_push_upstream_event(
        harness, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1)));
    ASSERT_TRUE(source_waits());
  }
  void set_filter(const char *filter)
  {
    gst_util_set_object_arg(G_OBJECT(source()), "filter", filter);
    ASSERT_TRUE(source_waits());
  }

  /* The one document pushed since the last look; fails the test if there
   * is none or more than one. */
  document the_document()
  {
    GstBuffer *buffer = gst_harness_try_pull(harness);
    if (!buffer) {
      ADD_FAILURE() << "no document";
      return {};
    }
    GstCaps *caps = gst_pad_get_current_caps(harness->sinkpad);
    const document d = read_document(buffer, caps);
    gst_clear_caps(&caps);
    gst_buffer_unref(buffer);
    expect_no_document();
    return d;
  }
  void expect_no_document()
  {
    GstBuffer *buffer = gst_harness_try_pull(harness);
    EXPECT_EQ(buffer, nullptr) << (buffer ? buffer_text(buffer) : "");
    if (buffer)
      gst_buffer_unref(buffer);
  }

  /* The next warning posted, or null if there is none (transfer full). */
  GstMessage *warning() { return gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING); }
  void expect_no_warning()
  {
    GstMessage *more = warning();
    EXPECT_EQ(more, nullptr) << message_text(more);
    if (more)
      gst_message_unref(more);
  }

  GstHarness *harness = nullptr;
  GstBus *bus = nullptr;
};

constexpr GstClockTime MS = GST_MSECOND;

TEST_F(src_clock_test, FullStatusFirstThenOnlyChangesAsDeltaUnitsOnePerSample)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=20"));
  const document first = the_document();
  EXPECT_EQ(first.caps, METADATA_CAPS);
  EXPECT_TRUE(first.key_unit);
  EXPECT_TRUE(first.full()) << first.text;
  EXPECT_EQ(first.pts, 0u);

  /* Ten samples of a device at rest: nothing to send. */
  ASSERT_NO_FATAL_FAILURE(next_samples(10));
  expect_no_document();
  EXPECT_EQ(now(), 200 * MS);

  /* A move on every sample: one change document at each sample's time. */
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    device_state moved;
    moved.pan = 10.0f + static_cast<float>(i);
    publish_state(1, moved);
    ASSERT_NO_FATAL_FAILURE(next_sample());
    const document change = the_document();
    EXPECT_FALSE(change.key_unit);
    EXPECT_TRUE(change.has("<tt:PanTilt ")) << change.text;
    EXPECT_FALSE(change.has("<tt:MoveStatus>")) << change.text;
    EXPECT_EQ(change.pts, (200 + 20 * static_cast<GstClockTime>(i)) * MS);
  }
}

/* A joining client must not wait for the next sample: the request cuts the
 * pending wait short, and the cadence goes on from the sample it brought. */
TEST_F(src_clock_test, ForceKeyUnitSamplesAtOnceDuringALongInterval)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=60000"));
  the_document();

  const char *const positions[] = {"<tt:PanTilt x=\"0.166667\"", "<tt:PanTilt x=\"0.172222\""};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(set_time(static_cast<GstClockTime>(round + 1) * GST_SECOND));
    device_state moved;
    moved.pan = 30.0f + static_cast<float>(round);
    publish_state(1, moved);
    ASSERT_NO_FATAL_FAILURE(ask_for_key_unit());
    const document asked = the_document();
    EXPECT_TRUE(asked.key_unit);
    EXPECT_TRUE(asked.full()) << asked.text;
    EXPECT_TRUE(asked.has(positions[round])) << asked.text;
    EXPECT_EQ(asked.pts, static_cast<GstClockTime>(round + 1) * GST_SECOND);
  }
  /* Nothing changed: the request alone brings a full status. */
  ASSERT_NO_FATAL_FAILURE(ask_for_key_unit());
  const document unchanged = the_document();
  EXPECT_TRUE(unchanged.key_unit && unchanged.full()) << unchanged.text;
}

TEST_F(src_clock_test, CadenceStartsAgainFromAnAskedForSample)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=400"));
  the_document();
  ASSERT_NO_FATAL_FAILURE(set_time(100 * MS));
  ASSERT_NO_FATAL_FAILURE(ask_for_key_unit());
  EXPECT_EQ(the_document().pts, 100 * MS);

  device_state moved;
  moved.tilt = 1.0f;
  publish_state(1, moved);
  ASSERT_NO_FATAL_FAILURE(next_sample());
  const document change = the_document();
  EXPECT_FALSE(change.key_unit);
  /* Not on the old grid, which was due at 400 ms. */
  EXPECT_EQ(change.pts, 500 * MS);
}

/* The payloader passes the request upstream; the packets of the full
 * status that answers it start a key unit. */
TEST_F(src_clock_test, ForceKeyUnitThroughThePayloader)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=20 ! wsptzmdpay"));
  while (GstBuffer *packet = gst_harness_try_pull(harness))
    gst_buffer_unref(packet);
  ASSERT_NO_FATAL_FAILURE(next_samples(3));
  ASSERT_EQ(gst_harness_buffers_in_queue(harness), 0u);

  ASSERT_NO_FATAL_FAILURE(ask_for_key_unit());
  std::string text;
  bool marker = false;
  for (guint i = 0; !marker; ++i) {
    GstBuffer *packet = gst_harness_try_pull(harness);
    ASSERT_NE(packet, nullptr) << "no marker after " << i << " packets";
    if (i == 0) {
      EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(packet, GST_BUFFER_FLAG_DELTA_UNIT));
    }
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    ASSERT_TRUE(gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp));
    text.append(static_cast<const char *>(gst_rtp_buffer_get_payload(&rtp)),
                gst_rtp_buffer_get_payload_len(&rtp));
    marker = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    gst_buffer_unref(packet);
  }
  EXPECT_EQ(gst_harness_buffers_in_queue(harness), 0u);
  EXPECT_EQ(document_problem(text), "");
  EXPECT_NE(text.find("<tt:MoveStatus>"), std::string::npos) << text;
  EXPECT_NE(text.find("<tt:Position>"), std::string::npos) << text;
}

TEST_F(src_clock_test, RefreshSendsAFullStatusAgainOnTheSampleItIsDue)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=50 refresh=1"));
  the_document();
  ASSERT_NO_FATAL_FAILURE(next_samples(19));
  expect_no_document();
  ASSERT_NO_FATAL_FAILURE(next_sample());
  const document again = the_document();
  EXPECT_TRUE(again.key_unit);
  EXPECT_TRUE(again.full()) << again.text;
  EXPECT_EQ(again.pts, GST_SECOND);

  /* A full status asked for in between moves the refresh on. */
  ASSERT_NO_FATAL_FAILURE(next_samples(10));
  ASSERT_NO_FATAL_FAILURE(ask_for_key_unit());
  EXPECT_EQ(the_document().pts, 1500 * MS);
  ASSERT_NO_FATAL_FAILURE(next_samples(19));
  expect_no_document();
  ASSERT_NO_FATAL_FAILURE(next_sample());
  const document third = the_document();
  EXPECT_TRUE(third.full()) << third.text;
  EXPECT_EQ(third.pts, 2500 * MS);
}

/* The filter of a playing source: a new handle from the next sample on,
 * which comes at once with a full status under the new filter. */
TEST_F(src_clock_test, FilterChangedWhilePlayingTakesEffectAtOnce)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=60000"));
  ASSERT_TRUE(the_document().full());

  ASSERT_NO_FATAL_FAILURE(set_time(3 * GST_SECOND));
  ASSERT_NO_FATAL_FAILURE(set_filter("status"));
  const document status_only = the_document();
  EXPECT_TRUE(status_only.key_unit);
  EXPECT_EQ(status_only.pts, 3 * GST_SECOND);
  EXPECT_TRUE(status_only.has("<tt:MoveStatus>")) << status_only.text;
  EXPECT_FALSE(status_only.has("<tt:Position>")) << status_only.text;

  ASSERT_NO_FATAL_FAILURE(set_filter("0"));
  const document time_only = the_document();
  EXPECT_TRUE(time_only.key_unit);
  EXPECT_FALSE(time_only.has("<tt:MoveStatus>")) << time_only.text;
  EXPECT_FALSE(time_only.has("<tt:Position>")) << time_only.text;
  EXPECT_TRUE(time_only.has("<tt:UtcTime>")) << time_only.text;
}

TEST_F(src_clock_test, ChangesAfterANewFilterFollowIt)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=20"));
  the_document();
  ASSERT_NO_FATAL_FAILURE(set_filter("status"));
  ASSERT_FALSE(the_document().has("<tt:Position>"));

  /* A move of the position alone is no change under the new filter... */
  device_state state;
  state.pan = 40.0f;
  publish_state(1, state);
  ASSERT_NO_FATAL_FAILURE(next_samples(5));
  expect_no_document();
  /* ...a move status is. */
  state.pan_status = 1;
  publish_state(1, state);
  ASSERT_NO_FATAL_FAILURE(next_sample());
  const document change = the_document();
  EXPECT_FALSE(change.key_unit);
  EXPECT_TRUE(change.has("<tt:MoveStatus>")) << change.text;
  EXPECT_FALSE(change.has("<tt:Position>")) << change.text;
}

/* A filter set during a fault applies from the fault's end: one warning
 * each way, as without the change, and the first document after the fault
 * is a full status under the new filter. */
TEST_F(src_clock_test, FilterChangedInAFaultAppliesFromItsEnd)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=20"));
  the_document();
  device_state unusable;
  unusable.pan_status = 3;
  publish_state(1, unusable);
  ASSERT_NO_FATAL_FAILURE(next_sample());
  GstMessage *began = warning();
  ASSERT_NE(began, nullptr);
  EXPECT_EQ(message_fault(began), "began");
  gst_message_unref(began);

  ASSERT_NO_FATAL_FAILURE(set_filter("status"));
  ASSERT_NO_FATAL_FAILURE(next_samples(5));
  expect_no_document();
  expect_no_warning();

  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(next_sample());
  GstMessage *ended = warning();
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(message_fault(ended), "ended") << message_text(ended);
  gst_message_unref(ended);
  const document after = the_document();
  EXPECT_TRUE(after.key_unit);
  EXPECT_EQ(after.pts, now());
  EXPECT_TRUE(after.has("<tt:MoveStatus>")) << after.text;
  EXPECT_FALSE(after.has("<tt:Position>")) << after.text;
  expect_no_warning();
}

/* A fault as the device shows it, and how it ends. */
struct fault_case {
  const char *name;
  void (*begin)();
  const char *reason; /* in the warning that opens the fault */
};

void PrintTo(const fault_case &c, std::ostream *out)
{
  *out << c.name;
}

void outage()
{
  status_cache_standin_remove("PTZ_POSITION_IS1", "PAN_DEG");
}

void unusable_pan_status()
{
  device_state state;
  state.pan_status = 3;
  publish_state(1, state);
}

class src_fault_test : public src_clock_test, public ::testing::WithParamInterface<fault_case> {};

TEST_P(src_fault_test, OneWarningEachWayNoDocumentsThenFullStatus)
{
  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(start("wsptzmdsrc name=src interval=20"));
  the_document();

  GetParam().begin();
  ASSERT_NO_FATAL_FAILURE(next_sample());
  GstMessage *began = warning();
  ASSERT_NE(began, nullptr);
  EXPECT_EQ(message_fault(began), "began");
  EXPECT_EQ(GST_MESSAGE_SRC(began), GST_OBJECT(source()));
  EXPECT_EQ(message_text(began).rfind("PTZ status fault: ", 0), 0u) << message_text(began);
  EXPECT_NE(message_text(began).find(GetParam().reason), std::string::npos) << message_text(began);
  gst_message_unref(began);

  /* Ten samples more into the fault: no document, no further warning. */
  ASSERT_NO_FATAL_FAILURE(next_samples(10));
  expect_no_document();
  expect_no_warning();

  publish_state(1, {});
  ASSERT_NO_FATAL_FAILURE(next_sample());
  GstMessage *ended = warning();
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(message_fault(ended), "ended");
  const GstStructure *details = nullptr;
  gst_message_parse_warning_details(ended, &details);
  guint64 skipped = 0;
  ASSERT_TRUE(details && gst_structure_get_uint64(details, "skipped", &skipped));
  EXPECT_EQ(skipped, 11u);
  EXPECT_NE(message_text(ended).find("11 samples skipped"), std::string::npos)
      << message_text(ended);
  gst_message_unref(ended);

  /* The state is the one before the fault: only the fault's end brings
   * a document, and it is a full status. */
  const document after = the_document();
  EXPECT_TRUE(after.key_unit);
  EXPECT_TRUE(after.full()) << after.text;
  EXPECT_EQ(after.pts, 240 * MS);
  expect_no_warning();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, src_fault_test,
    ::testing::Values(fault_case{"Outage", outage, "cannot sample the status of group 1"},
                      fault_case{"UnusablePanStatus", unusable_pan_status,
                                 "unusable pan-tilt status"}),
    [](const ::testing::TestParamInfo<fault_case> &param) { return param.param.name; });

} // namespace
