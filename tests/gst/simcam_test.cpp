// SPDX-License-Identifier: MIT
/* wsptzmdsimcam beside wsptzmdsrc, as the README runs them with
 * gst-launch-1.0 on a build host. */
#include "gst_fixture.h"

namespace {

class simcam_test : public gst_fixture {
protected:
  /* The text of the next document, "" if none comes in time. */
  std::string next_text()
  {
    GstSample *sample = pull();
    if (!sample)
      return {};
    std::string text = buffer_text(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    EXPECT_EQ(document_problem(text), "");
    return text;
  }
};

TEST_F(simcam_test, StateFileFillsTheStandIn)
{
  // No "!" stands between the two elements, so each is a separate chain in the same pipeline.
  launch("wsptzmdsimcam state=" + example_path("moving.state") +
         " wsptzmdsrc ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const std::string text = next_text();
  /* The example's pan of 190 degrees, past the wrap, in the generic space. */
  EXPECT_NE(text.find("<tt:PanTilt>MOVING</tt:PanTilt>"), std::string::npos) << text;
  EXPECT_NE(text.find("<tt:Zoom>MOVING</tt:Zoom>"), std::string::npos) << text;
  // 190 degrees is 190 - 360 = -170 past the wrap, and -170 / 180 = -0.944444.
  EXPECT_NE(text.find("x=\"-0.944444\""), std::string::npos) << text;
}

TEST_F(simcam_test, SimulatedCameraMovesAndComesToRest)
{
  launch("wsptzmdsimcam speed=4 wsptzmdsrc ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  const std::string first = next_text();
  EXPECT_NE(first.find("<tt:PanTilt>IDLE</tt:PanTilt>"), std::string::npos) << first;
  // The first document is already IDLE, so rest counts only after a movement was seen; otherwise
  // the loop would end on the state it started from.
  bool moved = false, rested = false;
  while (!rested) {
    const std::string text = next_text();
    // The empty text of a timed-out pull ends the test here instead of looping on.
    ASSERT_FALSE(text.empty()) << "the head never came to rest";
    moved = moved || text.find("<tt:PanTilt>MOVING</tt:PanTilt>") != std::string::npos;
    rested = moved && text.find("<tt:PanTilt>IDLE</tt:PanTilt>") != std::string::npos;
  }
}

TEST_F(simcam_test, SimulatedOutageWarnsAtStartAndEnd)
{
  launch("wsptzmdsimcam speed=4 fault-outage=0.4:2 wsptzmdsrc ! appsink name=out sync=false");
  ASSERT_TRUE(play());
  // The pop passes over other message types but not over other warnings, so the start of the
  // outage has to be the first warning and its end the second.
  GstMessage *began = pop(GST_MESSAGE_WARNING);
  ASSERT_NE(began, nullptr);
  EXPECT_EQ(message_fault(began), "began");
  gst_message_unref(began);
  GstMessage *ended = pop(GST_MESSAGE_WARNING);
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(message_fault(ended), "ended");
  gst_message_unref(ended);
}

// One bad setting: the test's name, the properties that carry it, and a part of the text that the
// error has to contain.
struct simcam_error_case {
  const char *name;
  const char *properties;
  const char *reason;
};

/* The case's name in test listings, not its bytes. */
void PrintTo(const simcam_error_case &c, std::ostream *out)
{
  *out << c.name;
}

class simcam_error_test : public simcam_test,
                          public ::testing::WithParamInterface<simcam_error_case> {};

TEST_P(simcam_error_test, BadSettingIsAnElementError)
{
  launch(std::string("wsptzmdsimcam name=camera ") + GetParam().properties +
         " wsptzmdsrc ! fakesink");
  // The change has to fail in the call itself, so this state is asked for directly and compared
  // with FAILURE.
  EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstMessage *error = pop(GST_MESSAGE_ERROR);
  ASSERT_NE(error, nullptr);
  // The source of the message shows that the camera refused its setting, and not that wsptzmdsrc
  // failed for a reason of its own.
  EXPECT_EQ(GST_MESSAGE_SRC(error), GST_OBJECT(by_name("camera")));
  EXPECT_NE(message_text(error).find(GetParam().reason), std::string::npos) << message_text(error);
  gst_message_unref(error);
}

// The last function turns each case's name into the end of the test's name, where GoogleTest takes
// only letters, digits and underscores. A length of -2 is refused with the same text as a missing
// one.
INSTANTIATE_TEST_SUITE_P(
    Settings, simcam_error_test,
    ::testing::Values(simcam_error_case{"MissingStateFile", "state=/nonexistent/ptz.state",
                                        "cannot load the state file '/nonexistent/ptz.state'"},
                      simcam_error_case{"FaultWithoutLength", "fault-outage=3",
                                        "fault-outage: not START:LENGTH"},
                      simcam_error_case{"NegativeFaultLength", "fault-pan-status=1:-2",
                                        "fault-pan-status: not START:LENGTH"}),
    [](const ::testing::TestParamInfo<simcam_error_case> &param) { return param.param.name; });

} // namespace
