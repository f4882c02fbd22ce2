// SPDX-License-Identifier: MIT
/*
 * The camera's reading of a WS-Discovery datagram and its answer.
 *
 * Input: the datagram, as it came off the socket.
 *
 * Checked: a datagram that is not a Probe or Resolve for the camera gets
 * no answer and leaves the message numbers as they were; an answer is
 * well-formed, relates to the request's MessageID (the same text once
 * parsed again), names the camera and takes the next message number;
 * nothing leaks.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "discovery_message.h"

namespace {

[[noreturn]] void fail(const char *what)
{
  std::fprintf(stderr, "fuzz_discovery: %s\n", what);
  std::abort();
}

const xmlNode *find(const xmlNode *n, const char *name)
{
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && !std::strcmp(reinterpret_cast<const char *>(n->name), name))
      return n;
    if (const xmlNode *inner = find(n->children, name))
      return inner;
  }
  return nullptr;
}

std::string content(const xmlNode *n)
{
  xmlChar *text = n ? xmlNodeGetContent(n) : nullptr;
  std::string out = text ? reinterpret_cast<const char *>(text) : "";
  xmlFree(text);
  return out;
}

void check_answer(const std::string &answer, const discovery_request &request,
                  const discovery_identity &identity)
{
  xmlDoc *doc = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr, nullptr,
                              XML_PARSE_NONET);
  if (!doc)
    fail("the answer is not well-formed");
  const xmlNode *root = xmlDocGetRootElement(doc);
  if (content(find(root, "RelatesTo")) != request.message_id)
    fail("the answer does not relate to the request");
  if (content(find(root, "Address")) != identity.endpoint)
    fail("the answer names another endpoint");
  xmlFreeDoc(doc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const discovery_identity identity = {
      "urn:uuid:3f1d0c2e-5b7a-5c11-9d4e-2a6b8c0e1f23",
      {"onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/name/wsptzmd%20camera"},
      "http://192.0.2.7:8080/onvif/device_service",
      1};
  /* A copy of exactly the datagram, so that reading past it is caught. */
  auto datagram = std::make_unique<char[]>(size ? size : 1);
  if (size)
    std::memcpy(datagram.get(), data, size);
  app_sequence sequence{1, 7};
  discovery_request request;
  if (!read_discovery_request(datagram.get(), size, &request) ||
      !discovery_request_matches(request, identity)) {
    if (sequence.message_number != 7)
      fail("a message number was taken without an answer");
    return 0;
  }
  const std::string answer = matches_message(request, identity, &sequence);
  if (sequence.message_number != 8)
    fail("the answer did not take the next message number");
  check_answer(answer, request, identity);
  return 0;
}
