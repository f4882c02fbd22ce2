// SPDX-License-Identifier: MIT
#include "services.h"

#include <cstring>

#include "xml_text.h"

namespace onvif {

outcome invalid_arg(const char *subcode2, const char *reason)
{
  return fail(sender_fault("InvalidArgVal", subcode2, reason));
}

std::string server_address(const call &c, const char *path)
{
  // When it is unknown how the client reached the server, the loopback address stands in.
  return "http://" + (c.host.empty() ? std::string("127.0.0.1") : c.host) + path;
}

std::string service_address(const call &c, const char *name)
{
  // The temporary path lives until server_address() has returned its own string, so passing its
  // c_str() is valid.
  return server_address(c, (std::string("/onvif/") + name + "_service").c_str());
}

std::string request_text(const call &c, const char *name)
{
  return text_of(child(c.request, name));
}

std::vector<std::string> request_texts(const call &c, const char *name)
{
  std::vector<std::string> texts;
  // Only direct children count, matched by local name; their namespace is not compared.
  for (const xmlNode *n = c.request->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && !std::strcmp(reinterpret_cast<const char *>(n->name), name))
      texts.push_back(text_of(n));
  return texts;
}

} // namespace onvif
