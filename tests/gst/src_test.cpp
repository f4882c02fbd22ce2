// SPDX-License-Identifier: MIT
/* wsptzmdsrc in a pipeline on the system clock, reading the stand-in that
 * the test sets: its properties, latency beside other branches, state
 * changes and set-up errors. */
#include <atomic>
#include <thread>

#include "gst_fixture.h"
#include "src_document.h"
#include "status_cache_standin.h"

namespace {

class src_test : public gst_fixture {
protected:
  /* The next document of the appsink "out"; fails the test if none comes
   * in time. */
  document next_document(GstClockTime timeout = PATIENCE)
  {
    GstSample *sample = pull("out", timeout);
    if (!sample) {
      ADD_FAILURE() << "no document";
      return {};
    }
    const document d = read_document(gst_sample_get_buffer(sample), gst_sample_get_caps(sample));
    gst_sample_unref(sample);
    return d;
  }
};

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
