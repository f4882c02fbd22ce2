/* SPDX-License-Identifier: MIT */
/*
 * wsptzmdpay: RTP payloader of ONVIF metadata-stream documents. The bytes
 * of one document go into consecutive packets of at most the MTU, without
 * a payload header; the marker bit closes the document. The packets of a
 * document are pushed as one buffer list, so that a receiver that joins a
 * shared stream never starts inside a document.
 */
#ifndef WSPTZMD_GST_WSPTZMD_PAY_H
#define WSPTZMD_GST_WSPTZMD_PAY_H

#include <gst/rtp/gstrtpbasepayload.h>

G_BEGIN_DECLS

#define WSPTZMD_TYPE_PAY (wsptzmd_pay_get_type())
G_DECLARE_FINAL_TYPE(WsptzmdPay, wsptzmd_pay, WSPTZMD, PAY, GstRTPBasePayload)

GST_ELEMENT_REGISTER_DECLARE(wsptzmdpay);

G_END_DECLS

#endif
