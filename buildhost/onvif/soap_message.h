// SPDX-License-Identifier: MIT
/* SOAP 1.2 and 1.1 envelopes: reading a request, writing an answer or a
 * fault in the client's version. */
#ifndef WSPTZMD_ONVIF_SOAP_MESSAGE_H
#define WSPTZMD_ONVIF_SOAP_MESSAGE_H

#include <memory>
#include <string>

#include <glib.h>
#include <libxml/tree.h>

#include "xml_limits.h"

namespace onvif {

constexpr const char *SOAP12_NS = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *SOAP11_NS = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char *TT_NS = "http://www.onvif.org/ver10/schema";
constexpr const char *TDS_NS = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char *TRT_NS = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char *TPTZ_NS = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char *TER_NS = "http://www.onvif.org/ver10/error";
constexpr const char *TEV_NS = "http://www.onvif.org/ver10/events/wsdl";
constexpr const char *WSNT_NS = "http://docs.oasis-open.org/wsn/b-2";
/* WS-Addressing as ONVIF's clients write it, and its earlier version,
 * which WS-Discovery and older clients write. */
constexpr const char *WSA_NS = "http://www.w3.org/2005/08/addressing";
constexpr const char *WSA_2004_NS = "http://schemas.xmlsoap.org/ws/2004/08/addressing";

enum class soap_version { v12, v11 };

/* A fault as ONVIF writes them: a code, up to two ter: subcodes, a reason. */
struct soap_fault {
  enum class code { sender, receiver, version_mismatch, must_understand };
  code value = code::sender;
  std::string subcode;  /* e.g. "InvalidArgVal", in the ter namespace; may be empty */
  std::string subcode2; /* e.g. "NoProfile" */
  std::string reason;
  std::string detail; /* the content of the fault's Detail, XML; may be empty */
};

soap_fault sender_fault(const char *subcode, const char *subcode2, const char *reason);
soap_fault receiver_fault(const char *subcode, const char *subcode2, const char *reason);

struct doc_deleter {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using doc_ptr = std::unique_ptr<xmlDoc, doc_deleter>;

struct soap_request {
  soap_version version = soap_version::v12;
  doc_ptr doc;
  xmlNode *header = nullptr;    /* may be null */
  xmlNode *operation = nullptr; /* the one element of the Body */
};

/*
 * Parses `body` without the network, DTDs or entity expansion; false with
 * `fault` (and request->version, as far as it was learnt) set when it is no
 * SOAP request or lies beyond PARSE_LIMITS.
 */
bool parse_request(const char *body, gsize length, soap_request *request, soap_fault *fault);

/* Whether `node` (may be null) is in the namespace `ns`. */
bool namespace_is(const xmlNode *node, const char *ns);

/* The header blocks that must be understood and are not: false with the
 * fault. `understood` tells a block's namespace that is. */
bool check_must_understand(const soap_request &request, bool (*understood)(const xmlNode *),
                           soap_fault *fault);

/* An answer whose Body holds `body_xml` (elements with the prefixes tt,
 * tds, trt, tptz, ter and those of the events service: tev, wsnt, wsa,
 * wstop, wsrf-bf, wsrf-r and the topic namespaces tns1 and wsptzmd, all
 * declared on the envelope). */
std::string answer_envelope(soap_version version, const std::string &body_xml);
std::string fault_envelope(soap_version version, const soap_fault &fault);
guint fault_http_status(soap_version version, const soap_fault &fault);
const char *content_type(soap_version version);

} // namespace onvif

#endif
