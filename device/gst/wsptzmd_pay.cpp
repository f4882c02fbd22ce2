// SPDX-License-Identifier: MIT
#include "wsptzmd_pay.h"

#include <gst/rtp/gstrtpbuffer.h>

#include "caps.h"

// Cuts each incoming metadata buffer into RTP packets and pushes them downstream as one list. The
// base class calls set_caps when input caps arrive, which settles the output caps, and
// handle_buffer for each buffer; class_init connects both. The element adds no state of its own,
// so nothing carries over from one document to the next.
GST_DEBUG_CATEGORY_STATIC(wsptzmd_pay_debug);
#define GST_CAT_DEFAULT wsptzmd_pay_debug

struct _WsptzmdPay {
  GstRTPBasePayload parent;
};

G_DEFINE_TYPE(WsptzmdPay, wsptzmd_pay, GST_TYPE_RTP_BASE_PAYLOAD)
GST_ELEMENT_REGISTER_DEFINE(wsptzmdpay, "wsptzmdpay", GST_RANK_NONE, WSPTZMD_TYPE_PAY)

namespace {

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(WSPTZMD_METADATA_CAPS));

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("application/x-rtp, media=(string)application, "
                                            "payload=(int)[96, 127], clock-rate=(int)90000, "
                                            "encoding-name=(string)VND.ONVIF.METADATA"));

gboolean set_caps(GstRTPBasePayload *payload, GstCaps *)
{
  // The options come first because the output caps are built from them; TRUE marks the payload
  // type as dynamic, and the values must agree with src_template.
  gst_rtp_base_payload_set_options(payload, "application", TRUE, "VND.ONVIF.METADATA", 90000);
  return gst_rtp_base_payload_set_outcaps(payload, nullptr);
}

GstFlowReturn handle_buffer(GstRTPBasePayload *payload, GstBuffer *taken)
{
  // This function owns the buffer it is given, so the autoptr releases it on every return path.
  g_autoptr(GstBuffer) document = taken;
  GstMapInfo in;
  if (!gst_buffer_map(document, &in, GST_MAP_READ)) {
    GST_ELEMENT_ERROR(payload, STREAM, FAILED, (nullptr), ("could not map the document"));
    return GST_FLOW_ERROR;
  }
  /* No CSRCs and no payload header; the base class keeps the MTU large
   * enough for a header and some payload. */
  const guint room = gst_rtp_buffer_calc_payload_len(GST_RTP_BASE_PAYLOAD_MTU(payload), 0, 0);
  // The length only reserves space: with room 1400, a 3000-byte document reserves 3 and fills 3
  // (1400, 1400, 200), while 2800 bytes reserve 3 and fill 2.
  g_autoptr(GstBufferList) packets = gst_buffer_list_new_sized(in.size / room + 1);
  for (gsize offset = 0; offset < in.size;) {
    const guint length = MIN(room, in.size - offset);
    GstBuffer *packet = gst_rtp_base_payload_allocate_output_buffer(payload, length, 0, 0);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp);
    memcpy(gst_rtp_buffer_get_payload(&rtp), in.data + offset, length);
    offset += length;
    // The offset has already moved past this packet, so equality holds for the last one only, also
    // when the document fills it exactly.
    gst_rtp_buffer_set_marker(&rtp, offset == in.size);
    gst_rtp_buffer_unmap(&rtp);
    /* The base class stamps the whole list with the RTP time of its first
     * buffer's running time. */
    GST_BUFFER_PTS(packet) = GST_BUFFER_PTS(document);
    GST_BUFFER_DTS(packet) = GST_BUFFER_DTS(document);
    // The list takes over the packet, so it is not released here.
    gst_buffer_list_add(packets, packet);
  }
  gst_buffer_unmap(document, &in);
  /* An empty buffer carries no document. */
  if (gst_buffer_list_length(packets) == 0)
    return GST_FLOW_OK;
  // The push takes ownership of the list; stealing the pointer keeps the autoptr from releasing it
  // a second time.
  return gst_rtp_base_payload_push_list(payload, g_steal_pointer(&packets));
}

} // namespace

static void wsptzmd_pay_class_init(WsptzmdPayClass *klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  GstRTPBasePayloadClass *payload_class = GST_RTP_BASE_PAYLOAD_CLASS(klass);

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "ONVIF PTZ metadata RTP payloader", "Codec/Payloader/Network/RTP",
      "Puts ONVIF metadata-stream documents into RTP packets (vnd.onvif.metadata): one "
      "document over consecutive packets of at most the MTU, the marker bit on the last, "
      "pushed as one buffer list",
      "wsptzmd developers");

  payload_class->set_caps = set_caps;
  payload_class->handle_buffer = handle_buffer;

  GST_DEBUG_CATEGORY_INIT(wsptzmd_pay_debug, "wsptzmdpay", 0, "ONVIF metadata RTP payloader");
}

static void wsptzmd_pay_init(WsptzmdPay *) {}
