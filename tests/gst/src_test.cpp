// SPDX-License-Identifier: MIT
/* wsptzmdsrc in a pipeline, reading the stand-in that the test sets. */
#include <atomic>
#include <thread>

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video-event.h>

#include "gst_fixture.h"
#include "status_cache_standin.h"

namespace {

constexpr const char *METADATA_CAPS = "application/x-onvif-metadata, encoding=(string)utf8";
constexpr const char *HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">\n"
                             "<tt:PTZ>\n<tt:PTZStatus>";
constexpr const char *TAIL = "</tt:PTZStatus>\n</tt:PTZ>\n</tt:MetadataStream>\n";

/* One buffer as the tests look at it. */
struct document {
  std::string text;
  std::string caps;
  bool key_unit = false;
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  bool full() const
  {
    return text.find("<tt:MoveStatus>") != std::string::npos &&
           text.find("<tt:Position>") != std::string::npos;
  }
};

class src_test : public gst_fixture {
protected:
  /* The next document of the appsink "out"; fails the test if none comes
   * in time. */
  document next_document(GstClockTime timeout = PATIENCE)
  {
    document d;
    GstSample *sample = pull("out", timeout);
    if (!sample) {
      ADD_FAILURE() << "no document";
      return d;
    }
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    d.text = buffer_text(buffer);
    gchar *caps = gst_caps_to_string(gst_sample_get_caps(sample));
    d.caps = caps;
    g_free(caps);
    d.key_unit = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    d.pts = GST_BUFFER_PTS(buffer);
    gst_sample_unref(sample);
    EXPECT_EQ(document_problem(d.text), "");
    EXPECT_EQ(d.text.rfind(HEAD, 0), 0u) << d.text;
    EXPECT_GE(d.text.size(), std::string(TAIL).size());
    EXPECT_EQ(d.text.compare(d.text.size() - std::string(TAIL).size(), std::string::npos, TAIL), 0)
        << d.text;
    return d;
  }

  /* No document comes within `wait`. */
  void expect_no_document(GstClockTime wait)
  {
    GstSample *sample = pull("out", wait);
    EXPECT_EQ(sample, nullptr) << (sample ? buffer_text(gst_sample_get_buffer(sample)) : "");
    if (sample)
      gst_sample_unref(sample);
  }

  GstClockTime running_time()
  {
    GstClock *clock = gst_element_get_clock(pipeline);
    const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(pipeline);
    gst_object_unref(clock);
    return now;
  }
};

TEST_F(src_test, FullStatusFirstThenOnlyChangesAsDeltaUnits)
{
  publish_state(1, {});
  launch("wsptzmdsrc interval=20 ! appsink name=out sync=false");
  ASSERT_TRUE(play());

  const document first = next_document();
  EXPECT_EQ(first.caps, METADATA_CAPS);
  EXPECT_TRUE(first.key_unit);
  EXPECT_TRUE(first.full()) << first.text;
  /* The running time of its sample, on the pipeline clock. */
  ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(first.pts));
  EXPECT_LE(first.pts, running_time());

  expect_no_document(200 * GST_MSECOND);

  device_state moved;
  moved.pan = 20.0f;
  publish_state(1, moved);
  const document change = next_document();
  EXPECT_FALSE(change.key_unit);
  EXPECT_NE(change.text.find("<tt:PanTilt "), std::string::npos) << change.text;
  EXPECT_EQ(change.text.find("<tt:MoveStatus>"), std::string::npos) << change.text;
  EXPECT_GE(change.pts, first.pts + 200 * GST_MSECOND);
  EXPECT_LE(change.pts, running_time());
}

struct filter_case {
  const char *name;
  const char *property;
  bool status, position;
};

/* The case's name in test listings, not its bytes. */
void PrintTo(const filter_case &c, std::ostream *out)
{
  *out << c.name;
}

class src_filter_test : public src_test, public ::testing::WithParamInterface<filter_case> {};

TEST_P(src_filter_test, FilterChoosesTheContent)
{
  publish_state(1, {});
  launch(std::string("wsptzmdsrc ") + GetParam().property + " ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const document first = next_document();
  EXPECT_EQ(first.text.find("<tt:MoveStatus>") != std::string::npos, GetParam().status)
      << first.text;
  EXPECT_EQ(first.text.find("<tt:Position>") != std::string::npos, GetParam().position)
      << first.text;
  EXPECT_NE(first.text.find("<tt:UtcTime>"), std::string::npos) << first.text;
}

INSTANTIATE_TEST_SUITE_P(
    Filters, src_filter_test,
    ::testing::Values(filter_case{"Default", "", true, true},
                      filter_case{"Both", "filter=status+position", true, true},
                      filter_case{"Status", "filter=status", true, false},
                      filter_case{"Position", "filter=position", false, true},
                      filter_case{"TimeOnly", "filter=0", false, false}),
    [](const ::testing::TestParamInfo<filter_case> &param) { return param.param.name; });

TEST_F(src_test, ShortSpaceNamesGiveTheFullUri)
{
  publish_state(1, {});
  launch("wsptzmdsrc pantilt-space=SphericalPositionSpaceDegrees "
         "zoom-space=NormalizedDigitalPosition ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const document first = next_document();
  EXPECT_NE(first.text.find("space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
                            "SphericalPositionSpaceDegrees\""),
            std::string::npos)
      << first.text;
  EXPECT_NE(first.text.find(
                "space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/NormalizedDigitalPosition\""),
            std::string::npos)
      << first.text;
}

/* Asked for at the appsink, directly after the source or through the
 * payloader, which passes the event upstream. */
struct key_unit_case {
  const char *name;
  const char *pipeline;
};

void PrintTo(const key_unit_case &c, std::ostream *out)
{
  *out << c.name;
}

class src_key_unit_test : public src_test, public ::testing::WithParamInterface<key_unit_case> {};

TEST_P(src_key_unit_test, ForceKeyUnitMakesTheNextDocumentFull)
{
  publish_state(1, {});
  launch(GetParam().pipeline);
  ASSERT_TRUE(play());
  GstSample *sample = pull();
  ASSERT_NE(sample, nullptr);
  gst_sample_unref(sample);

  /* Nothing changes, so only the request brings a document. */
  GstEvent *ask = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1);
  ASSERT_TRUE(gst_element_send_event(by_name("out"), ask));
  sample = pull();
  ASSERT_NE(sample, nullptr);
  std::string text;
  GstBufferList *list = gst_sample_get_buffer_list(sample);
  if (list) {
    GstBuffer *first = gst_buffer_list_get(list, 0);
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(first, GST_BUFFER_FLAG_DELTA_UNIT));
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      ASSERT_TRUE(gst_rtp_buffer_map(gst_buffer_list_get(list, i), GST_MAP_READ, &rtp));
      text.append(static_cast<const char *>(gst_rtp_buffer_get_payload(&rtp)),
                  gst_rtp_buffer_get_payload_len(&rtp));
      gst_rtp_buffer_unmap(&rtp);
    }
  } else {
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(sample), GST_BUFFER_FLAG_DELTA_UNIT));
    text = buffer_text(gst_sample_get_buffer(sample));
  }
  gst_sample_unref(sample);
  EXPECT_EQ(document_problem(text), "");
  EXPECT_NE(text.find("<tt:MoveStatus>"), std::string::npos) << text;
  EXPECT_NE(text.find("<tt:Position>"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, src_key_unit_test,
    ::testing::Values(key_unit_case{"FromTheSource",
                                    "wsptzmdsrc interval=20 ! appsink name=out sync=false"},
                      key_unit_case{"ThroughThePayloader",
                                    "wsptzmdsrc interval=20 ! wsptzmdpay ! appsink name=out "
                                    "sync=false buffer-list=true"}),
    [](const ::testing::TestParamInfo<key_unit_case> &param) { return param.param.name; });

void ask_for_key_unit(GstElement *sink)
{
  GstEvent *ask = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1);
  ASSERT_TRUE(gst_element_send_event(sink, ask));
}

/* A joining client must not wait for the next sample: the request cuts the
 * pending wait short, and the cadence goes on from the sample it brought. */
TEST_F(src_test, ForceKeyUnitSamplesAtOnceDuringALongInterval)
{
  publish_state(1, {});
  launch("wsptzmdsrc interval=60000 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const document first = next_document();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    device_state moved;
    moved.pan = 30.0f + static_cast<float>(round);
    publish_state(1, moved);
    ask_for_key_unit(by_name("out"));
    /* Far less than the minute the source would otherwise wait. */
    const document asked = next_document(2 * GST_SECOND);
    EXPECT_TRUE(asked.key_unit);
    EXPECT_TRUE(asked.full()) << asked.text;
    EXPECT_NE(asked.text.find(round == 0 ? "<tt:PanTilt x=\"0.1666" : "<tt:PanTilt x=\"0.1722"),
              std::string::npos)
        << asked.text;
    EXPECT_GT(asked.pts, first.pts);
  }
}

TEST_F(src_test, CadenceStartsAgainFromAnAskedForSample)
{
  constexpr GstClockTime period = 400 * GST_MSECOND;
  publish_state(1, {});
  launch("wsptzmdsrc interval=400 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  next_document();
  g_usleep(100 * 1000);
  ask_for_key_unit(by_name("out"));
  const document asked = next_document();
  ASSERT_TRUE(asked.key_unit);

  device_state moved;
  moved.tilt = 1.0f;
  publish_state(1, moved);
  const document change = next_document();
  EXPECT_FALSE(change.key_unit);
  /* Not on the old grid, which was due 300 ms after the asked-for sample. */
  EXPECT_GE(change.pts - asked.pts, period);
}

/* The filter of a playing source: a new handle from the next sample on,
 * which comes at once with a full status under the new filter. */
TEST_F(src_test, FilterChangedWhilePlayingTakesEffectAtOnce)
{
  publish_state(1, {});
  launch("wsptzmdsrc name=src interval=60000 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const document first = next_document();
  ASSERT_TRUE(first.full()) << first.text;

  gst_util_set_object_arg(G_OBJECT(by_name("src")), "filter", "status");
  const document status_only = next_document(2 * GST_SECOND);
  EXPECT_TRUE(status_only.key_unit);
  EXPECT_NE(status_only.text.find("<tt:MoveStatus>"), std::string::npos) << status_only.text;
  EXPECT_EQ(status_only.text.find("<tt:Position>"), std::string::npos) << status_only.text;

  gst_util_set_object_arg(G_OBJECT(by_name("src")), "filter", "0");
  const document time_only = next_document(2 * GST_SECOND);
  EXPECT_TRUE(time_only.key_unit);
  EXPECT_EQ(time_only.text.find("<tt:MoveStatus>"), std::string::npos) << time_only.text;
  EXPECT_EQ(time_only.text.find("<tt:Position>"), std::string::npos) << time_only.text;
  EXPECT_NE(time_only.text.find("<tt:UtcTime>"), std::string::npos) << time_only.text;
}

TEST_F(src_test, ChangesAfterANewFilterFollowIt)
{
  publish_state(1, {});
  launch("wsptzmdsrc name=src interval=20 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  next_document();
  gst_util_set_object_arg(G_OBJECT(by_name("src")), "filter", "status");
  const document status_only = next_document();
  ASSERT_TRUE(status_only.key_unit);
  ASSERT_EQ(status_only.text.find("<tt:Position>"), std::string::npos) << status_only.text;

  /* A move of the position alone is no change under the new filter... */
  device_state state;
  state.pan = 40.0f;
  publish_state(1, state);
  expect_no_document(300 * GST_MSECOND);
  /* ...a move status is. */
  state.pan_status = 1;
  publish_state(1, state);
  const document change = next_document();
  EXPECT_FALSE(change.key_unit);
  EXPECT_NE(change.text.find("<tt:MoveStatus>"), std::string::npos) << change.text;
  EXPECT_EQ(change.text.find("<tt:Position>"), std::string::npos) << change.text;
}

/* A filter set during a fault applies from the fault's end: one warning
 * each way, as without the change, and the first document after the fault
 * is a full status under the new filter. */
TEST_F(src_test, FilterChangedInAFaultAppliesFromItsEnd)
{
  publish_state(1, {});
  launch("wsptzmdsrc name=src interval=20 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  next_document();
  device_state unusable;
  unusable.pan_status = 3;
  publish_state(1, unusable);
  GstMessage *began = pop(GST_MESSAGE_WARNING);
  ASSERT_NE(began, nullptr);
  EXPECT_EQ(message_fault(began), "began");
  gst_message_unref(began);

  gst_util_set_object_arg(G_OBJECT(by_name("src")), "filter", "status");
  expect_no_document(200 * GST_MSECOND);
  publish_state(1, {});
  GstMessage *ended = pop(GST_MESSAGE_WARNING);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(message_fault(ended), "ended") << message_text(ended);
  gst_message_unref(ended);
  const document after = next_document();
  EXPECT_TRUE(after.key_unit);
  EXPECT_NE(after.text.find("<tt:MoveStatus>"), std::string::npos) << after.text;
  EXPECT_EQ(after.text.find("<tt:Position>"), std::string::npos) << after.text;
  GstMessage *more = pop(GST_MESSAGE_WARNING, 0);
  EXPECT_EQ(more, nullptr) << message_text(more);
  if (more)
    gst_message_unref(more);
}

/* The source beside a branch whose latency the pipeline must configure,
 * and a sink that renders on the clock: on its own while the latency is
 * below one sampling interval, beyond that with the queue of the
 * firmware's fragment. */
struct latency_case {
  const char *name;
  bool queue;
  const char *branch;
  GstClockTime branch_latency; /* at least */
};

void PrintTo(const latency_case &c, std::ostream *out)
{
  *out << c.name;
}

class src_latency_test : public src_test, public ::testing::WithParamInterface<latency_case> {
protected:
  void TearDown() override
  {
    moving = false;
    if (mover.joinable())
      mover.join();
    src_test::TearDown();
  }

  /* Moves the pan far more often than the source samples, so that every
   * sample yields a change document. */
  void keep_moving()
  {
    moving = true;
    mover = std::thread([this] {
      for (float pan = 0.0f; moving; pan += 0.01f) {
        status_cache_standin_set_float("PTZ_POSITION_IS1", "PAN_DEG", pan);
        g_usleep(5 * 1000);
      }
    });
  }

  std::atomic<bool> moving{false};
  std::thread mover;
};

/* Seconds since the epoch of the document's tt:UtcTime, or a negative. */
double utc_seconds(const std::string &text)
{
  const std::string open = "<tt:UtcTime>";
  const std::size_t at = text.find(open);
  const std::size_t end = text.find("</tt:UtcTime>");
  if (at == std::string::npos || end == std::string::npos)
    return -1;
  const std::string value = text.substr(at + open.size(), end - at - open.size());
  GDateTime *time = g_date_time_new_from_iso8601(value.c_str(), nullptr);
  if (!time)
    return -1;
  const double seconds = static_cast<double>(g_date_time_to_unix(time)) +
                         static_cast<double>(g_date_time_get_microsecond(time)) / 1e6;
  g_date_time_unref(time);
  return seconds;
}

TEST_P(src_latency_test, OneDocumentPerSampleAtTheSampleTimes)
{
  constexpr GstClockTime period = 100 * GST_MSECOND;
  publish_state(1, {});
  launch(std::string("wsptzmdsrc interval=100 ! ") +
         (GetParam().queue ? "queue max-size-buffers=0 max-size-time=10000000000 ! " : "") +
         "appsink name=out sync=true " + GetParam().branch);
  keep_moving();
  ASSERT_TRUE(play());

  std::vector<document> documents;
  for (int i = 0; i < 12; ++i)
    documents.push_back(next_document());

  /* The branch's latency is in force: the test is not vacuous. */
  GstQuery *query = gst_query_new_latency();
  ASSERT_TRUE(gst_element_query(pipeline, query));
  gboolean live = FALSE;
  GstClockTime min = 0, max = 0;
  gst_query_parse_latency(query, &live, &min, &max);
  gst_query_unref(query);
  EXPECT_TRUE(live);
  EXPECT_GE(min, GetParam().branch_latency);
  EXPECT_TRUE(!GST_CLOCK_TIME_IS_VALID(max) || max >= min)
      << "min " << min << " ns, max " << max << " ns";

  /* No "Impossible to configure latency", nor any other warning. */
  GstMessage *warning = pop(GST_MESSAGE_WARNING, 0);
  if (warning) {
    gchar *debug = nullptr;
    GError *error = nullptr;
    gst_message_parse_warning(warning, &error, &debug);
    ADD_FAILURE() << error->message << ": " << (debug ? debug : "");
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(warning);
  }

  /* One document per sample, none skipped, and each buffer's time is its
   * sample's, as the document's UTC time says. The first sample runs off
   * the cadence, so start at the second. */
  for (std::size_t i = 2; i < documents.size(); ++i) {
    SCOPED_TRACE(i);
    const GstClockTime step = documents[i].pts - documents[i - 1].pts;
    EXPECT_GT(step, period / 2);
    EXPECT_LT(step, period + period / 2);
    const double utc_step = utc_seconds(documents[i].text) - utc_seconds(documents[i - 1].text);
    EXPECT_NEAR(utc_step, static_cast<double>(step) / GST_SECOND, 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Branches, src_latency_test,
    ::testing::Values(
        latency_case{"Alone", false, "", 0},
        latency_case{"BesideA30msBranch", false,
                     "videotestsrc is-live=true ! video/x-raw,width=16,height=16 ! queue "
                     "max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
                     "min-threshold-time=30000000 ! fakesink sync=true",
                     30 * GST_MSECOND},
        latency_case{"BesideA120msBranch", true,
                     "videotestsrc is-live=true ! video/x-raw,width=16,height=16 ! queue "
                     "max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
                     "min-threshold-time=120000000 ! fakesink sync=true",
                     120 * GST_MSECOND},
        latency_case{"BesideA1500msBranch", true,
                     "videotestsrc is-live=true ! video/x-raw,width=16,height=16 ! queue "
                     "max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
                     "min-threshold-time=1500000000 ! fakesink sync=true",
                     1500 * GST_MSECOND}),
    [](const ::testing::TestParamInfo<latency_case> &param) { return param.param.name; });

TEST_F(src_test, RefreshSendsAFullStatusAgain)
{
  publish_state(1, {});
  launch("wsptzmdsrc interval=50 refresh=1 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const document first = next_document();
  const document again = next_document();
  EXPECT_TRUE(again.key_unit);
  EXPECT_TRUE(again.full()) << again.text;
  /* Due one second after the first, on the next sample. */
  EXPECT_GE(again.pts - first.pts, GST_SECOND);
  EXPECT_LT(again.pts - first.pts, GST_SECOND + 500 * GST_MSECOND);
}

TEST_F(src_test, PausedAndPlayingAgainGoesOn)
{
  publish_state(1, {});
  launch("wsptzmdsrc interval=20 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const document first = next_document();
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  ASSERT_NE(gst_element_get_state(pipeline, nullptr, nullptr, PATIENCE), GST_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(play());
  device_state moved;
  moved.tilt = 0.0f;
  publish_state(1, moved);
  const document change = next_document();
  EXPECT_FALSE(change.key_unit);
  EXPECT_GT(change.pts, first.pts);
}

TEST_F(src_test, StopsAtOnceDuringALongWait)
{
  publish_state(1, {});
  launch("wsptzmdsrc interval=3600000 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  next_document();
  /* The source now waits an hour for its next sample; the test's time
   * limit fails it if the state change waits too. */
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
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

class src_fault_test : public src_test, public ::testing::WithParamInterface<fault_case> {};

TEST_P(src_fault_test, OneWarningEachWayNoDocumentsThenFullStatus)
{
  publish_state(1, {});
  launch("wsptzmdsrc name=src interval=20 ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  next_document();

  GetParam().begin();
  GstMessage *began = pop(GST_MESSAGE_WARNING);
  ASSERT_NE(began, nullptr);
  EXPECT_EQ(message_fault(began), "began");
  EXPECT_EQ(GST_MESSAGE_SRC(began), GST_OBJECT(by_name("src")));
  EXPECT_EQ(message_text(began).rfind("PTZ status fault: ", 0), 0u) << message_text(began);
  EXPECT_NE(message_text(began).find(GetParam().reason), std::string::npos) << message_text(began);
  gst_message_unref(began);

  /* Many samples into the fault: no document, no further warning. */
  expect_no_document(300 * GST_MSECOND);
  GstMessage *more = pop(GST_MESSAGE_WARNING, 0);
  EXPECT_EQ(more, nullptr) << message_text(more);
  if (more)
    gst_message_unref(more);

  publish_state(1, {});
  GstMessage *ended = pop(GST_MESSAGE_WARNING);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(message_fault(ended), "ended");
  const GstStructure *details = nullptr;
  gst_message_parse_warning_details(ended, &details);
  guint64 skipped = 0;
  ASSERT_TRUE(details && gst_structure_get_uint64(details, "skipped", &skipped));
  EXPECT_GE(skipped, 5u);
  EXPECT_NE(message_text(ended).find("samples skipped"), std::string::npos) << message_text(ended);
  gst_message_unref(ended);

  /* The state is the one before the fault: only the fault's end brings
   * a document, and it is a full status. */
  const document after = next_document();
  EXPECT_TRUE(after.key_unit);
  EXPECT_TRUE(after.full()) << after.text;
  more = pop(GST_MESSAGE_WARNING, 0);
  EXPECT_EQ(more, nullptr) << message_text(more);
  if (more)
    gst_message_unref(more);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, src_fault_test,
    ::testing::Values(fault_case{"Outage", outage, "cannot sample the status of group 1"},
                      fault_case{"UnusablePanStatus", unusable_pan_status,
                                 "unusable pan-tilt status"}),
    [](const ::testing::TestParamInfo<fault_case> &param) { return param.param.name; });

/* A set-up that cannot work is an element error that says why. */
struct setup_case {
  const char *name;
  const char *properties;
  gint32 update_rate; /* of group 1 */
  const char *reason; /* in the error; null: no error */
};

void PrintTo(const setup_case &c, std::ostream *out)
{
  *out << c.name;
}

class src_setup_test : public src_test, public ::testing::WithParamInterface<setup_case> {};

TEST_P(src_setup_test, SetUpFailureIsAnElementErrorWithTheReason)
{
  device_state state;
  state.update_rate = GetParam().update_rate;
  publish_state(1, state);
  launch(std::string("wsptzmdsrc name=src ") + GetParam().properties +
         " ! appsink name=out sync=false");
  const bool played = play();
  if (!GetParam().reason) {
    EXPECT_TRUE(played);
    next_document();
    return;
  }
  EXPECT_FALSE(played);
  GstMessage *error = pop(GST_MESSAGE_ERROR);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(GST_MESSAGE_SRC(error), GST_OBJECT(by_name("src")));
  EXPECT_NE(message_text(error).find(GetParam().reason), std::string::npos) << message_text(error);
  gst_message_unref(error);
}

INSTANTIATE_TEST_SUITE_P(
    SetUp, src_setup_test,
    ::testing::Values(
        setup_case{"UnknownPanTiltSpace", "pantilt-space=Spherical", 10,
                   "pantilt-space 'Spherical' is not a pan-tilt space"},
        setup_case{"PanTiltNameAsZoomSpace", "zoom-space=DigitalPositionSpace", 10,
                   "zoom-space 'DigitalPositionSpace' is not a zoom space"},
        setup_case{"MillimetreZoomSpace", "zoom-space=PositionSpaceMillimeter", 10,
                   "can never be rendered: the status cache publishes no focal lengths"},
        setup_case{"GroupNotInTheStatusCache", "group=7", 10,
                   "cannot set up PTZ group 7: the status cache could not be read"},
        setup_case{"NoAdvisedInterval", "", 0, "PTZ group 1 advises no sampling interval"},
        setup_case{"NoAdvisedIntervalButOneGiven", "interval=100", 0, nullptr}),
    [](const ::testing::TestParamInfo<setup_case> &param) { return param.param.name; });

} // namespace
