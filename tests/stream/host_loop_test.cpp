// SPDX-License-Identifier: MIT
/*
 * The shared sampling loop's fault policy, against a recording sink and the
 * status-cache stand-in: documents before a fault, one report when it
 * begins and one when it ends, a full status after it, and none of the
 * library's messages on the terminal.
 */
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host_loop.h"
#include "library_messages.h"
#include "metadata_stream.h"
#include "spaces.h"
#include "status_cache_standin.h"

using namespace wsptzmd_host;

namespace {

/* Whatever reaches the handler that was in place before the first capture:
 * what a host's terminal would show. */
std::vector<std::string> escaped_messages;

void record_escaped(const gchar *domain, GLogLevelFlags, const gchar *message, gpointer)
{
  escaped_messages.push_back(std::string(domain ? domain : "") + ": " + message);
}

class recording_handler : public ::testing::Environment {
public:
  void SetUp() override { g_log_set_default_handler(record_escaped, nullptr); }
};
const auto *const environment = ::testing::AddGlobalTestEnvironment(new recording_handler);

struct event {
  enum kind { full, change, began, ended } what;
  std::string text; /* the fragment or the reason */
  guint64 skipped = 0;
  gint64 lasted_us = 0;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

class recording_sink : public host_sink {
public:
  bool deliver(const char *fragment, bool full, const GTimeVal &) override
  {
    events.push_back({full ? event::full : event::change, fragment});
    return accept;
  }
  void fault_began(const char *reason) override { events.push_back({event::began, reason}); }
  void fault_ended(gint64 lasted_us, guint64 skipped) override
  {
    events.push_back({event::ended, "", skipped, lasted_us});
  }

  std::vector<event> events;
  bool accept = true;
};

G_GNUC_END_IGNORE_DEPRECATIONS

constexpr guint32 GROUP = 7;
constexpr const char *GROUP_NAME = "PTZ_POSITION_IS7";

class host_loop_test : public ::testing::Test {
protected:
  void SetUp() override
  {
    status_cache_standin_clear();
    status_cache_standin_set_int(GROUP_NAME, "UPDATE_RATE", 10);
    status_cache_standin_set_int(GROUP_NAME, "PAN_STATUS", 0);
    status_cache_standin_set_int(GROUP_NAME, "TILT_STATUS", 0);
    status_cache_standin_set_int(GROUP_NAME, "ZOOM_STATUS", 0);
    status_cache_standin_set_float(GROUP_NAME, "PAN_DEG", 30.0f);
    status_cache_standin_set_float(GROUP_NAME, "TILT_DEG", -45.0f);
    status_cache_standin_set_float(GROUP_NAME, "ZOOM_MAG", 1.0f);
    status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 0);
    const wsptzmd_filter filter = {TRUE, TRUE};
    ASSERT_TRUE(wsptzmd_init(
        &handle, GROUP, "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace",
        "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace", &filter));
    sampler = std::make_unique<host_sampler>(handle, GROUP);
    escaped_messages.clear();
  }
  void TearDown() override
  {
    wsptzmd_free(handle);
    EXPECT_TRUE(escaped_messages.empty()) << escaped_messages.front();
  }

  /* Steps once and checks the result and the events it added. */
  void step(host_sampler::step_result expected, std::vector<event::kind> kinds)
  {
    const std::size_t before = sink.events.size();
    EXPECT_EQ(sampler->step(sink), expected);
    std::vector<event::kind> added;
    for (std::size_t i = before; i < sink.events.size(); ++i)
      added.push_back(sink.events[i].what);
    EXPECT_EQ(added, kinds);
  }
  const event &last() const { return sink.events.back(); }

  wsptzmd_handle *handle = nullptr;
  recording_sink sink;
  std::unique_ptr<host_sampler> sampler;
};

using result = host_sampler::step_result;

TEST_F(host_loop_test, FullStatusFirstThenOnlyChanges)
{
  step(result::document, {event::full});
  EXPECT_NE(last().text.find("<tt:MoveStatus>"), std::string::npos);
  step(result::nothing, {});
  status_cache_standin_set_float(GROUP_NAME, "PAN_DEG", 60.0f);
  step(result::document, {event::change});
  EXPECT_EQ(last().text.find("<tt:MoveStatus>"), std::string::npos) << last().text;
  EXPECT_NE(last().text.find("x=\"0.333333\""), std::string::npos) << last().text;
  /* A reader that joins asks for the full status, also when nothing changed. */
  sampler->request_full_status();
  step(result::document, {event::full});
  step(result::nothing, {});
}

/* The ways a device fails after set-up, and how each is reported: in the
 * host's words, with the library's own message where `@` stands. */
struct fault_case {
  const char *name;
  void (*begin)();
  void (*end)();
  const char *reason;
};

const fault_case FAULTS[] = {
    {"outage", [] { status_cache_standin_remove(GROUP_NAME, "ZOOM_DURMO"); },
     [] { status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 0); },
     "cannot sample the status of group 7: @"},
    {"unusable_pan_status", [] { status_cache_standin_set_int(GROUP_NAME, "PAN_STATUS", 3); },
     [] { status_cache_standin_set_int(GROUP_NAME, "PAN_STATUS", 0); },
     "cannot render the status of group 7: the device reports an unusable pan-tilt status (@)"},
    {"unusable_zoom_status", [] { status_cache_standin_set_int(GROUP_NAME, "ZOOM_STATUS", -1); },
     [] { status_cache_standin_set_int(GROUP_NAME, "ZOOM_STATUS", 0); },
     "cannot render the status of group 7: the device reports an unusable zoom status (@)"},
    {"zoom_off_scale", [] { status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 10000); },
     [] { status_cache_standin_set_int(GROUP_NAME, "ZOOM_DURMO", 0); },
     "cannot render the status of group 7: @"},
};

/* What the library itself logs for the change from `previous` to the
 * device's present state, found by asking it directly. */
std::string library_message(wsptzmd_handle *handle, const wsptzmd_sample &previous)
{
  library_message_capture capture;
  wsptzmd_sample next;
  if (wsptzmd_sample_state(handle, &next)) {
    gboolean changed = FALSE;
    char *xml = nullptr;
    EXPECT_FALSE(wsptzmd_render_changes_xml(handle, &previous, &next, &changed, &xml));
    g_free(xml);
  }
  char *message = capture.take();
  const std::string text = message ? message : "";
  g_free(message);
  return text;
}

std::string expected_reason(const char *pattern, const std::string &message)
{
  std::string reason = pattern;
  return reason.replace(reason.find('@'), 1, message);
}

class host_loop_fault_test : public host_loop_test,
                             public ::testing::WithParamInterface<fault_case> {};

TEST_P(host_loop_fault_test, OneReportEachWayAndTheFullStatusAfter)
{
  const fault_case &fault = GetParam();
  step(result::document, {event::full});
  wsptzmd_sample before;
  ASSERT_TRUE(wsptzmd_sample_state(handle, &before));
  fault.begin();
  const std::string message = library_message(handle, before);
  ASSERT_FALSE(message.empty());
  ASSERT_EQ(message.find('\n'), std::string::npos) << message;

  const gint64 began_before_us = g_get_monotonic_time();
  step(result::fault, {event::began});
  const gint64 began_after_us = g_get_monotonic_time();
  EXPECT_EQ(last().text, expected_reason(fault.reason, message));
  EXPECT_TRUE(sampler->in_fault());
  step(result::fault, {});
  /* Long enough apart that a length measured from the wrong step shows. */
  g_usleep(5000);
  step(result::fault, {});
  EXPECT_EQ(sampler->skipped_in_fault(), 3u);
  fault.end();
  const gint64 ended_before_us = g_get_monotonic_time();
  step(result::document, {event::ended, event::full});
  const gint64 ended_after_us = g_get_monotonic_time();
  const event &ended = sink.events[sink.events.size() - 2];
  EXPECT_EQ(ended.skipped, 3u);
  /* The fault lasted from its first skipped sample to the first good one. */
  EXPECT_GE(ended.lasted_us, ended_before_us - began_after_us);
  EXPECT_LE(ended.lasted_us, ended_after_us - began_before_us);
  EXPECT_FALSE(sampler->in_fault());
  step(result::nothing, {});

  /* A fault from the very first sample: the first document is still a
   * full status. */
  host_sampler fresh(handle, GROUP);
  fault.begin();
  EXPECT_EQ(fresh.step(sink), result::fault);
  fault.end();
  EXPECT_EQ(fresh.step(sink), result::document);
  EXPECT_EQ(last().what, event::full);
}

INSTANTIATE_TEST_SUITE_P(Faults, host_loop_fault_test, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<fault_case> &param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(host_loop_test, OutputThatFailsStopsTheLoop)
{
  sink.accept = false;
  step(result::output_failed, {event::full});
}

TEST(library_message_capture_test, CapturesOnlyTheLibrarysMessagesOnItsOwnThread)
{
  escaped_messages.clear();
  {
    library_message_capture capture;
    g_log(nullptr, G_LOG_LEVEL_DEBUG, "first");
    g_log(nullptr, G_LOG_LEVEL_CRITICAL, "second");
    g_log("other-domain", G_LOG_LEVEL_MESSAGE, "not the library's");
    /* Another thread is outside this capture. */
    std::thread([] { g_log(nullptr, G_LOG_LEVEL_MESSAGE, "another thread"); }).join();
    char *message = capture.take();
    EXPECT_STREQ(message, "second");
    g_free(message);
    EXPECT_EQ(capture.take(), nullptr);
    {
      library_message_capture inner;
      g_log(nullptr, G_LOG_LEVEL_DEBUG, "inner");
      message = inner.take();
      EXPECT_STREQ(message, "inner");
      g_free(message);
    }
    EXPECT_EQ(capture.take(), nullptr);
  }
  g_log(nullptr, G_LOG_LEVEL_MESSAGE, "after");
  EXPECT_EQ(escaped_messages, (std::vector<std::string>{"other-domain: not the library's",
                                                        ": another thread", ": after"}));
  escaped_messages.clear();
}

/* A process's own logging, as it was before any capture: its default
 * handler with its data, and a handler of its own for the null domain. */
struct own_logging {
  std::vector<std::string> by_default, by_domain;
  static void record_default(const gchar *, GLogLevelFlags, const gchar *message, gpointer data)
  {
    static_cast<own_logging *>(data)->by_default.push_back(message);
  }
  static void record_domain(const gchar *, GLogLevelFlags, const gchar *message, gpointer data)
  {
    static_cast<own_logging *>(data)->by_domain.push_back(message);
  }
};

TEST(library_message_capture_test, LeavesTheProcesssLoggingAsItFoundIt)
{
  own_logging own;
  const GLogFunc before = g_log_set_default_handler(own_logging::record_default, &own);
  {
    library_message_capture capture;
    g_log(nullptr, G_LOG_LEVEL_CRITICAL, "captured");
    g_log("other-domain", G_LOG_LEVEL_CRITICAL, "other domain");
    g_log(nullptr, G_LOG_LEVEL_WARNING, "a level the library never logs at");
    char *message = capture.take();
    EXPECT_STREQ(message, "captured");
    g_free(message);
  }
  g_log(nullptr, G_LOG_LEVEL_CRITICAL, "after the capture");
  EXPECT_EQ(own.by_default,
            (std::vector<std::string>{"other domain", "a level the library never logs at",
                                      "after the capture"}));

  /* A null-domain handler of the process's own is back in force once the
   * capture is over. */
  const guint id =
      g_log_set_handler(nullptr, G_LOG_LEVEL_CRITICAL, own_logging::record_domain, &own);
  {
    library_message_capture capture;
    g_log(nullptr, G_LOG_LEVEL_CRITICAL, "captured again");
    char *message = capture.take();
    EXPECT_STREQ(message, "captured again");
    g_free(message);
  }
  g_log(nullptr, G_LOG_LEVEL_CRITICAL, "to the domain handler");
  g_log_remove_handler(nullptr, id);
  EXPECT_EQ(own.by_domain, (std::vector<std::string>{"to the domain handler"}));

  /* The default handler was never replaced. */
  EXPECT_EQ(g_log_set_default_handler(before, nullptr), own_logging::record_default);
}

/* The table's spaces are the library's: each usable one renders with its
 * URI as space=, and the refused one is recognised but can never render a
 * zoom position. */
TEST_F(host_loop_test, TheTableNamesTheLibrarysSpaces)
{
  const wsptzmd_filter filter = {TRUE, TRUE};
  for (const space_name &space : SPACE_NAMES) {
    const bool pantilt = space.kind == space_kind::pantilt;
    SCOPED_TRACE(space.uri);
    wsptzmd_handle *h = nullptr;
    ASSERT_TRUE(wsptzmd_init(&h, GROUP, pantilt ? space.uri : DEFAULT_PANTILT_SPACE,
                             pantilt ? DEFAULT_ZOOM_SPACE : space.uri, &filter));
    wsptzmd_sample sample;
    ASSERT_TRUE(wsptzmd_sample_state(h, &sample));
    char *xml = nullptr;
    const bool rendered = wsptzmd_render_xml(h, &sample, &xml);
    const std::string text = xml ? xml : "";
    g_free(xml);
    wsptzmd_free(h);
    if (space.refusal) {
      EXPECT_FALSE(rendered) << text;
      continue;
    }
    ASSERT_TRUE(rendered);
    const std::string element = pantilt ? "<tt:PanTilt x=" : "<tt:Zoom x=";
    const std::size_t at = text.find(element);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(text.find("space=\"", at), std::strlen(space.uri) + 8),
              std::string("space=\"") + space.uri + "\"")
        << text;
  }
}

TEST(spaces_test, ShortNamesStandForTheFullUrisAndNothingElseIsTouched)
{
  struct name_case {
    space_kind kind;
    const char *text;
    const char *expanded;
    const char *named; /* the short name of the space it names exactly, or nullptr */
  };
  const name_case cases[] = {
      {space_kind::pantilt, "SphericalPositionSpaceDegrees",
       "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees",
       "SphericalPositionSpaceDegrees"},
      {space_kind::pantilt, "DigitalPositionSpace",
       "http://www.onvif.org/ver10/tptz/PanTiltSpaces/DigitalPositionSpace",
       "DigitalPositionSpace"},
      {space_kind::pantilt, "PositionGenericSpace", DEFAULT_PANTILT_SPACE, "PositionGenericSpace"},
      {space_kind::zoom, "PositionGenericSpace", DEFAULT_ZOOM_SPACE, "PositionGenericSpace"},
      {space_kind::zoom, "PositionSpaceMillimeter",
       "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionSpaceMillimeter",
       "PositionSpaceMillimeter"},
      {space_kind::zoom, "NormalizedDigitalPosition",
       "http://www.onvif.org/ver10/tptz/ZoomSpaces/NormalizedDigitalPosition",
       "NormalizedDigitalPosition"},
      {space_kind::pantilt, DEFAULT_PANTILT_SPACE, DEFAULT_PANTILT_SPACE, "PositionGenericSpace"},
      {space_kind::zoom, "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionSpaceMillimeter",
       "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionSpaceMillimeter",
       "PositionSpaceMillimeter"},
      /* Not a short name of the kind, or not exactly one: as given, for the
       * library to judge. */
      {space_kind::zoom, "DigitalPositionSpace", "DigitalPositionSpace", nullptr},
      {space_kind::pantilt, "NormalizedDigitalPosition", "NormalizedDigitalPosition", nullptr},
      {space_kind::pantilt, " DigitalPositionSpace", " DigitalPositionSpace", nullptr},
      {space_kind::zoom, DEFAULT_PANTILT_SPACE, DEFAULT_PANTILT_SPACE, nullptr},
      {space_kind::pantilt, " http://www.onvif.org/ver10/tptz/PanTiltSpaces/DigitalPositionSpace",
       " http://www.onvif.org/ver10/tptz/PanTiltSpaces/DigitalPositionSpace", nullptr},
  };
  for (const name_case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_space_name(c.kind, c.text), c.expanded);
    const space_name *named = named_space(c.kind, c.text);
    EXPECT_STREQ(named ? named->name : nullptr, c.named);
  }
  /* The choices never offer a refused space. */
  EXPECT_EQ(space_choices(space_kind::pantilt),
            "PositionGenericSpace, SphericalPositionSpaceDegrees or DigitalPositionSpace");
  EXPECT_EQ(space_choices(space_kind::zoom), "PositionGenericSpace or NormalizedDigitalPosition");
  EXPECT_EQ(space_help(space_kind::zoom),
            "Zoom position space: a full ONVIF URI or one of the short names PositionGenericSpace "
            "or NormalizedDigitalPosition (default PositionGenericSpace); PositionSpaceMillimeter "
            "is refused: the status cache publishes no focal lengths, so no zoom position can be "
            "given in millimetres");
}

TEST(metadata_stream_test, OneDocumentAroundAFragment)
{
  char *document = metadata_document("<tt:PTZStatus>\n</tt:PTZStatus>\n");
  EXPECT_STREQ(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">\n"
                         "<tt:PTZ>\n<tt:PTZStatus>\n</tt:PTZStatus>\n</tt:PTZ>\n"
                         "</tt:MetadataStream>\n");
  g_free(document);
}

} // namespace
