// SPDX-License-Identifier: MIT
/* The payloader's packets through GStreamer's own RTP session and UDP
 * elements, as an RTSP server sends them, received on the loopback. */
#include <gst/rtp/gstrtpbuffer.h>

#include "gst_fixture.h"

namespace {

// Sends a status document from one pipeline to another over UDP and puts it together again from
// its packets. The receiving pipeline has to play first, because the sender needs the port it was
// given. Payloads are then joined up to the packet with the marker, and the result is checked as a
// document. The receiver is kept in the fixture so that it is stopped and released even when an
// assertion ends the test early.
class rtp_test : public gst_fixture {
protected:
  void TearDown() override
  {
    if (receiver) {
      EXPECT_EQ(gst_element_set_state(receiver, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
      gst_object_unref(receiver);
    }
    gst_fixture::TearDown();
  }
  GstElement *receiver = nullptr;
};

TEST_F(rtp_test, RtpbinAndUdpsinkCarryTheDocuments)
{
  /* The receiver binds a free port of the loopback first. */
  GError *error = nullptr;
  receiver = gst_parse_launch("udpsrc name=udp address=127.0.0.1 port=0 caps=\"application/x-rtp, "
                              "media=(string)application, clock-rate=(int)90000, "
                              "encoding-name=(string)VND.ONVIF.METADATA, payload=(int)107\" "
                              "! appsink name=in sync=false",
                              &error);
  // The message is read only when the assertion fails, so a null error is not dereferenced.
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_NE(gst_element_set_state(receiver, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstElement *udp = gst_bin_get_by_name(GST_BIN(receiver), "udp");
  gint port = 0;
  // Port 0 asks the system for a free one. The socket is bound during the state change above, so
  // only now does the property hold the real number.
  g_object_get(udp, "port", &port, nullptr);
  gst_object_unref(udp);
  ASSERT_GT(port, 0);

  // Default values throughout, written before the source starts so that its first document has a
  // state to report.
  publish_state(1, {});
  // The 0 in both pad names is the session number: packets that enter session 0 leave by its
  // matching source pad.
  launch("rtpbin name=session wsptzmdsrc interval=20 ! wsptzmdpay pt=107 mtu=200 "
         "! session.send_rtp_sink_0 session.send_rtp_src_0 ! udpsink host=127.0.0.1 port=" +
         std::to_string(port));
  ASSERT_TRUE(play());

  /* The first document, from the packets up to the marker. */
  GstElement *in = gst_bin_get_by_name(GST_BIN(receiver), "in");
  std::string document;
  bool closed = false;
  guint count = 0;
  while (!closed) {
    GstSample *sample = gst_app_sink_try_pull_sample(GST_APP_SINK(in), PATIENCE);
    ASSERT_NE(sample, nullptr) << "no packet; so far: " << document;
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    ASSERT_TRUE(gst_rtp_buffer_map(gst_sample_get_buffer(sample), GST_MAP_READ, &rtp));
    EXPECT_EQ(gst_rtp_buffer_get_payload_type(&rtp), 107);
    // Packets are joined in the order they arrive, without sorting by sequence number.
    document.append(static_cast<const char *>(gst_rtp_buffer_get_payload(&rtp)),
                    gst_rtp_buffer_get_payload_len(&rtp));
    closed = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    gst_sample_unref(sample);
    ++count;
  }
  gst_object_unref(in);
  EXPECT_GT(count, 1u) << "a full status is larger than one packet of 200 bytes";
  EXPECT_EQ(document_problem(document), "");
  EXPECT_NE(document.find("<tt:MoveStatus>"), std::string::npos) << document;
}

} // namespace
