/* SPDX-License-Identifier: MIT */
/*
 * What the element tests share: a pipeline from a launch description,
 * pulling from its appsink and popping its bus with time limits, the
 * status-cache stand-in of this process (the one the plugin reads) set to
 * a known state, and the check of a document against the metadata-stream
 * schema.
 */
#ifndef WSPTZMD_TESTS_GST_FIXTURE_H
#define WSPTZMD_TESTS_GST_FIXTURE_H

#include <string>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

/* Long enough for a build under an emulator; every wait ends by then. */
constexpr GstClockTime PATIENCE = 20 * GST_SECOND;

/* One device state of a group, as the firmware publishes it. */
struct device_state {
  gint32 update_rate = 10;
  gint32 pan_status = 0, tilt_status = 0, zoom_status = 0;
  float pan = 10.0f, tilt = -5.0f;
  float zoom_mag = 2.0f;
  gint32 zoom_durmo = 1000;
};

/* Writes the whole group into the stand-in. */
void publish_state(guint32 group, const device_state &state);

/* The bytes of a buffer or of a sample's buffer. */
std::string buffer_text(GstBuffer *buffer);

/* Empty if `text` is a well-formed document valid against the
 * metadata-stream schema; otherwise what is wrong. */
std::string document_problem(const std::string &text);

/* The path of an example state file. */
std::string example_path(const char *name);

class gst_fixture : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  /* Parses and keeps the pipeline (released at the end of the test). */
  GstElement *launch(const std::string &description);
  GstElement *by_name(const char *name);
  /* Sets PLAYING; false if an element's set-up failed. */
  bool play();

  /* The next sample of the appsink `name`, or null after `timeout`
   * (transfer full). */
  GstSample *pull(const char *name = "out", GstClockTime timeout = PATIENCE);

  /* The next bus message of the kinds in `types`, or null after `timeout`
   * (transfer full). */
  GstMessage *pop(GstMessageType types, GstClockTime timeout = PATIENCE);

  GstElement *pipeline = nullptr;
};

/* The text of a warning or error message, and its details' field "fault"
 * ("" if none). */
std::string message_text(GstMessage *message);
std::string message_fault(GstMessage *message);

#endif
