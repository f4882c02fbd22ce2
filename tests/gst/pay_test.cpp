// SPDX-License-Identifier: MIT
/* wsptzmdpay: documents in, RTP packets out. */
#include <gst/app/gstappsrc.h>
#include <gst/rtp/gstrtpbuffer.h>

#include "gst_fixture.h"

namespace {

// Feeds documents to wsptzmdpay through an appsrc and compares the RTP packets that reach an
// appsink. A test starts the pipeline, pushes texts with time stamps and takes one buffer list for
// each, which is unpacked into plain packet values that stay valid after the sample is released.
// The small MTU makes even short documents span several packets. The caps test differs: it only
// asks the sink pad what it would accept, with no data flowing.
constexpr guint MTU = 100;
// 100 - 12 leaves 88 bytes of document in a full packet.
constexpr guint ROOM = MTU - 12; /* the RTP header; no CSRCs, no payload header */

/* One RTP packet as the tests look at it. */
struct packet {
  std::string payload;
  bool marker;
  guint32 timestamp;
  guint16 seq;
  guint8 pt;
  // The whole packet with its header, which is what the MTU limits; the payload above is without
  // it.
  gsize size;
};

std::vector<packet> packets_of(GstBufferList *list)
{
  std::vector<packet> out;
  for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
    GstBuffer *buffer = gst_buffer_list_get(list, i);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    // A buffer that does not parse is reported and left out, so the count of packets comes out
    // short as well.
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
      ADD_FAILURE() << "not an RTP packet";
      continue;
    }
    out.push_back({std::string(static_cast<const char *>(gst_rtp_buffer_get_payload(&rtp)),
                               gst_rtp_buffer_get_payload_len(&rtp)),
                   gst_rtp_buffer_get_marker(&rtp) != FALSE, gst_rtp_buffer_get_timestamp(&rtp),
                   gst_rtp_buffer_get_seq(&rtp), gst_rtp_buffer_get_payload_type(&rtp),
                   gst_buffer_get_size(buffer)});
    gst_rtp_buffer_unmap(&rtp);
  }
  return out;
}

/* A document-like text of exactly `size` bytes. */
std::string text_of_size(gsize size)
{
  // Each piece carries its own offset, 0 and then 19, so a swapped or repeated packet changes the
  // joined text. The final cut may fall inside a tag, as the tests here compare bytes and not XML.
  std::string text;
  while (text.size() < size)
    text += "<tt:PTZ>" + std::to_string(text.size()) + "</tt:PTZ>\n";
  text.resize(size);
  return text;
}

class pay_test : public gst_fixture {
protected:
  void start(const char *pay_properties = "")
  {
    // With buffer-list=true the appsink hands on whole lists; without it they would arrive as
    // single buffers and next_list would fail. With sync=false packets are not held back until
    // their time stamps, so a document stamped two seconds ahead comes at once.
    launch(
        std::string("appsrc name=in is-live=true format=time caps=\"application/x-onvif-metadata, "
                    "encoding=(string)utf8\" ! wsptzmdpay name=pay mtu=") +
        std::to_string(MTU) + " " + pay_properties +
        " ! appsink name=out sync=false buffer-list=true");
    ASSERT_TRUE(play());
  }

  void push(const std::string &text, GstClockTime pts)
  {
    GstBuffer *buffer = gst_buffer_new_memdup(text.data(), text.size());
    GST_BUFFER_PTS(buffer) = pts;
    // The push takes over the buffer, so it is not released here, and its time stamp has to be set
    // before.
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(by_name("in")), buffer), GST_FLOW_OK);
  }

  /* The packets of the next buffer list; fails if a single buffer or
   * nothing comes. */
  std::vector<packet> next_list()
  {
    GstSample *sample = pull();
    if (!sample) {
      ADD_FAILURE() << "no packets";
      return {};
    }
    GstBufferList *list = gst_sample_get_buffer_list(sample);
    EXPECT_NE(list, nullptr) << "a document came as a single buffer, not as a list";
    // The list belongs to the sample, so the packets are copied out before the sample is released.
    std::vector<packet> out = list ? packets_of(list) : std::vector<packet>{};
    gst_sample_unref(sample);
    return out;
  }
};

class pay_split_test : public pay_test, public ::testing::WithParamInterface<gsize> {};

TEST_P(pay_split_test, OneListPerDocumentMarkerOnTheLast)
{
  start();
  const std::string document = text_of_size(GetParam());
  push(document, 0);
  const std::vector<packet> packets = next_list();
  // Division rounded up: 88 bytes give 175 / 88 = 1 packet, 89 give 176 / 88 = 2, and 447 give 534
  // / 88 = 6.
  ASSERT_EQ(packets.size(), (GetParam() + ROOM - 1) / ROOM);

  std::string joined;
  for (gsize i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(i);
    joined += packets[i].payload;
    EXPECT_EQ(packets[i].marker, i + 1 == packets.size());
    EXPECT_LE(packets[i].size, MTU);
    EXPECT_EQ(packets[i].timestamp, packets[0].timestamp);
    // Sequence numbers have 16 bits and may start anywhere, so the sum is cut to wrap from 65535
    // to 0.
    EXPECT_EQ(packets[i].seq, static_cast<guint16>(packets[0].seq + i));
    EXPECT_EQ(packets[i].pt, 96);
  }
  EXPECT_EQ(joined, document);
}

// One byte, then both sides of a full packet, where a packet too many or an empty last one would
// show, then longer documents.
INSTANTIATE_TEST_SUITE_P(Sizes, pay_split_test,
                         ::testing::Values(1, ROOM - 1, ROOM, ROOM + 1, 5 * ROOM + 7, 100000));

TEST_F(pay_test, RtpTimeFollowsTheRunningTimeAt90kHz)
{
  start();
  push(text_of_size(300), 0);
  push(text_of_size(50), GST_SECOND / 10);
  push(text_of_size(500), 2 * GST_SECOND);
  const std::vector<packet> first = next_list(), second = next_list(), third = next_list();
  // Guards the indexing below, since next_list returns an empty vector when nothing came.
  ASSERT_FALSE(first.empty() || second.empty() || third.empty());
  // A tenth of a second at 90000 ticks a second is 9000, and two seconds are 180000. The unsigned
  // difference holds for any start value, even if the clock wraps in between.
  EXPECT_EQ(second[0].timestamp - first[0].timestamp, 9000u);
  EXPECT_EQ(third[0].timestamp - first[0].timestamp, 180000u);
  /* The sequence runs on across documents. */
  EXPECT_EQ(second[0].seq, static_cast<guint16>(first.back().seq + 1));
  EXPECT_EQ(third[0].seq, static_cast<guint16>(second.back().seq + 1));
}

TEST_F(pay_test, CapsNameTheOnvifMetadataPayload)
{
  start("pt=107");
  push(text_of_size(10), 0);
  GstSample *sample = pull();
  ASSERT_NE(sample, nullptr);
  const GstStructure *caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
  EXPECT_STREQ(gst_structure_get_name(caps), "application/x-rtp");
  EXPECT_STREQ(gst_structure_get_string(caps, "media"), "application");
  EXPECT_STREQ(gst_structure_get_string(caps, "encoding-name"), "VND.ONVIF.METADATA");
  gint value = 0;
  EXPECT_TRUE(gst_structure_get_int(caps, "clock-rate", &value));
  EXPECT_EQ(value, 90000);
  EXPECT_TRUE(gst_structure_get_int(caps, "payload", &value));
  EXPECT_EQ(value, 107);
  // The caps and the list both live in the sample, so everything is read before it is released.
  std::vector<packet> packets = packets_of(gst_sample_get_buffer_list(sample));
  gst_sample_unref(sample);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].pt, 107);
}

TEST_F(pay_test, TakesOnlyOnvifMetadataText)
{
  launch("wsptzmdpay name=pay ! fakesink");
  GstPad *sink = gst_element_get_static_pad(by_name("pay"), "sink");
  for (const auto &[caps_text, accepted] :
       {std::pair{"application/x-onvif-metadata, encoding=(string)utf8", true},
        std::pair{"application/x-onvif-metadata, encoding=(string)utf16", false},
        std::pair{"text/plain", false}}) {
    SCOPED_TRACE(caps_text);
    GstCaps *caps = gst_caps_from_string(caps_text);
    // Accepting caps is a query on the pad, so the pipeline need not play. The first two cases
    // differ in the encoding alone, which shows that the field is checked and not just the media
    // type.
    EXPECT_EQ(gst_pad_query_accept_caps(sink, caps) != FALSE, accepted);
    gst_caps_unref(caps);
  }
  gst_object_unref(sink);
}

} // namespace
