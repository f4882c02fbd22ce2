// SPDX-License-Identifier: MIT
/*
 * The ONVIF services' dispatcher on any request body.
 *
 * Input: one byte of request facts, then the body. Bit 0 of the facts
 * picks the dispatcher with a user (every operation but the open ones then
 * needs a UsernameToken or an HTTP user), bit 1 gives an HTTP user, bit 2
 * an empty Host header.
 *
 * Checked: every answer is a well-formed SOAP envelope of the request's
 * version (or 1.2) with one element in its Body, its HTTP status one that
 * the services give, a fault for every status but 200; the password never
 * appears; nothing leaks. And the markup scan before the parser never
 * counts fewer elements or attributes than libxml2 reads in the body, so
 * that no document gets past its limits.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "event_hub.h"
#include "onvif_dispatcher.h"
#include "xml_limits.h"

namespace {

constexpr const char *PASSWORD = "fuzz-secret-7";

/* A head that stays where it is and takes every command. */
class still_head : public onvif_backend {
public:
  char *render_status(const char *pantilt, const char *zoom, std::string *) override
  {
    return g_strdup_printf("<tt:PTZStatus>\n  <tt:Position>\n    <tt:PanTilt x=\"0.100000\" "
                           "y=\"0.000000\" space=\"%s\" />\n    <tt:Zoom x=\"0.000000\" "
                           "space=\"%s\" />\n  </tt:Position>\n  <tt:UtcTime>"
                           "2026-01-01T00:00:00Z</tt:UtcTime>\n</tt:PTZStatus>\n",
                           pantilt, zoom);
  }
  head_position position() override { return {}; }
  head_limits limits() override { return {}; }
  head_reply absolute_move(std::optional<double>, std::optional<double>, std::optional<gint32>,
                           const head_speed &) override
  {
    return head_reply::done;
  }
  head_reply relative_move(std::optional<double>, std::optional<double>, std::optional<gint32>,
                           const head_speed &) override
  {
    return head_reply::done;
  }
  head_reply continuous_move(std::optional<double>, std::optional<double>, std::optional<double>,
                             double) override
  {
    return head_reply::done;
  }
  void stop(bool, bool) override {}
  bool set_preset(const std::string &token, const std::string &, std::string *out) override
  {
    *out = token.empty() ? "preset1" : token;
    return token.empty() || token == "preset1";
  }
  head_reply goto_preset(const std::string &token, const head_speed &) override
  {
    return token == "preset1" ? head_reply::done : head_reply::no_preset;
  }
  bool remove_preset(const std::string &token) override { return token == "preset1"; }
  std::vector<head_preset> presets() override { return {{"preset1", "one", {10, 5, 100}}}; }
  head_reply goto_home(const head_speed &) override { return head_reply::done; }
  void set_home() override {}
  wsptzmd_filter filter() override { return {TRUE, TRUE}; }
  void set_filter(const wsptzmd_filter &) override {}
  void synchronization_point() override {}
  std::string stream_uri(const std::string &host) override { return "rtsp://" + host + "/ptz"; }
  bool has_video() override { return true; }
  device_state &device() override { return state; }
  /* Its subscriptions outlive an input, as a camera's do. */
  onvif::event_hub *events() override { return &hub; }

private:
  device_state state;
  onvif::event_hub hub;
};

void quiet(void *, xmlErrorPtr) {}

[[noreturn]] void found(const char *what, const onvif_reply &reply)
{
  std::fprintf(stderr, "fuzz_onvif: %s (HTTP %u)\n%s\n", what, reply.http_status,
               reply.body.c_str());
  std::abort();
}

void check_reply(const onvif_reply &reply)
{
  const guint s = reply.http_status;
  if (s != 200 && s != 400 && s != 401 && s != 500)
    found("unexpected HTTP status", reply);
  if (reply.content_type.empty())
    found("no content type", reply);
  if (reply.body.find(PASSWORD) != std::string::npos)
    found("the password in the answer", reply);
  xmlParserCtxt *ctxt = xmlNewParserCtxt();
  ctxt->sax->serror = quiet;
  xmlDoc *doc =
      xmlCtxtReadMemory(ctxt, reply.body.data(), static_cast<int>(reply.body.size()), nullptr,
                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeParserCtxt(ctxt);
  if (!doc)
    found("answer is not well-formed XML", reply);
  const xmlNode *root = xmlDocGetRootElement(doc);
  const char *ns = root && root->ns ? reinterpret_cast<const char *>(root->ns->href) : "";
  const bool soap = root && !std::strcmp(reinterpret_cast<const char *>(root->name), "Envelope") &&
                    (!std::strcmp(ns, "http://www.w3.org/2003/05/soap-envelope") ||
                     !std::strcmp(ns, "http://schemas.xmlsoap.org/soap/envelope/"));
  const xmlNode *body = soap ? root->children : nullptr;
  const xmlNode *content = body ? body->children : nullptr;
  const bool shaped = body && !body->next && content && !content->next &&
                      !std::strcmp(reinterpret_cast<const char *>(body->name), "Body");
  const bool fault = shaped && !std::strcmp(reinterpret_cast<const char *>(content->name), "Fault");
  xmlFreeDoc(doc);
  if (!shaped)
    found("answer is not an envelope with one element in its Body", reply);
  if ((s == 200) == fault)
    found("HTTP status and fault disagree", reply);
}

struct markup_counts {
  std::size_t elements = 0, attributes = 0, most_in_element = 0;
};

void count_markup(const xmlNode *node, markup_counts *counts)
{
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE)
      continue;
    std::size_t here = 0;
    for (const xmlAttr *a = node->properties; a; a = a->next)
      ++here;
    for (const xmlNs *n = node->nsDef; n; n = n->next)
      ++here;
    ++counts->elements;
    counts->attributes += here;
    counts->most_in_element = std::max(counts->most_in_element, here);
    count_markup(node->children, counts);
  }
}

/* What libxml2 reads in `body`, against the scan with each limit set one
 * below it: the scan must find the body beyond each. */
void check_markup_scan(const char *body, std::size_t length)
{
  if (length > G_MAXINT || std::memchr(body, '\0', length) ||
      g_strstr_len(body, static_cast<gssize>(length), "<!DOCTYPE"))
    return;
  xmlParserCtxt *ctxt = xmlNewParserCtxt();
  ctxt->sax->serror = quiet;
  xmlDoc *doc = xmlCtxtReadMemory(ctxt, body, static_cast<int>(length), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlFreeParserCtxt(ctxt);
  if (!doc)
    return;
  markup_counts counts;
  count_markup(xmlDocGetRootElement(doc), &counts);
  xmlFreeDoc(doc);
  const std::size_t unlimited = SIZE_MAX;
  const onvif::parse_limits below[] = {
      {counts.elements - 1, unlimited, unlimited},
      {unlimited, counts.most_in_element - 1, unlimited},
      {unlimited, unlimited, counts.attributes - 1},
  };
  const bool present[] = {counts.elements > 0, counts.most_in_element > 0, counts.attributes > 0};
  for (std::size_t i = 0; i < 3; ++i)
    if (present[i] && onvif::within_parse_limits(body, length, below[i])) {
      std::fprintf(stderr,
                   "fuzz_onvif: the markup scan counts less than libxml2 reads "
                   "(limit %zu of elements, attributes in one, attributes)\n",
                   i);
      std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static still_head head;
  static onvif_dispatcher open_services(&head, {});
  /* One dispatcher for the run: its replay cache fills as a device's would. */
  static onvif_dispatcher guarded(&head, {{"admin", PASSWORD}});
  if (size == 0)
    return 0;
  const uint8_t facts_byte = data[0];
  onvif_request_facts facts;
  facts.http_user = facts_byte & 2 ? "admin" : "";
  facts.host = facts_byte & 4 ? "" : "192.0.2.1:8080";
  facts.now_us = G_GINT64_CONSTANT(1798761600) * G_USEC_PER_SEC; /* 2027-01-01 */
  onvif_dispatcher &dispatcher = facts_byte & 1 ? guarded : open_services;
  /* A copy of exactly the body, so that reading past it is caught. */
  auto body = std::make_unique<char[]>(size - 1);
  std::memcpy(body.get(), data + 1, size - 1);
  const onvif_reply reply = dispatcher.dispatch(body.get(), size - 1, facts);
  /* A pull that would wait: nothing is written until it ends. */
  if (reply.deferred)
    reply.deferred->cancel();
  else
    check_reply(reply);
  check_markup_scan(body.get(), size - 1);
  return 0;
}
