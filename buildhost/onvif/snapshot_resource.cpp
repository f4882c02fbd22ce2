// SPDX-License-Identifier: MIT
#include "snapshot_resource.h"

#include <cstring>
#include <string>

namespace {

/* One request a connection, as on the SOAP paths. */
void answer_plain(SoupServerMessage *message, guint status)
{
  soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection",
                               "close");
  // The reply has no body, only a status, so the static null buffer leaves nothing to copy or
  // free.
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC,
                                   nullptr, 0);
}

} // namespace

void serve_snapshot(onvif_backend &backend, const http_auth &auth, SoupServerMessage *message)
{
  // The checks run from method to user to camera. A client without valid credentials thus gets 401
  // whether or not the camera takes stills, and no picture is taken for a request that will be
  // refused.
  if (std::strcmp(soup_server_message_get_method(message), SOUP_METHOD_GET) != 0) {
    answer_plain(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Allow", "GET");
    return;
  }
  bool stale = false;
  // An empty user name means the credentials were missing or not accepted. user() reports through
  // `stale`, which must be passed on to the challenge.
  if (auth.required() && auth.user(message, &stale).empty()) {
    answer_plain(message, SOUP_STATUS_UNAUTHORIZED);
    auth.challenge(message, stale);
    return;
  }
  if (!backend.has_snapshot()) {
    answer_plain(message, SOUP_STATUS_NOT_FOUND);
    return;
  }
  std::string jpeg;
  if (!backend.snapshot(&jpeg)) {
    answer_plain(message, SOUP_STATUS_SERVICE_UNAVAILABLE);
    return;
  }
  SoupMessageHeaders *headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Connection", "close");
  /* Every request is a new picture of a moving head. */
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  // `jpeg` is destroyed on return while the message may still be waiting to be sent, so libsoup
  // must take its own copy.
  soup_server_message_set_response(message, "image/jpeg", SOUP_MEMORY_COPY, jpeg.data(),
                                   jpeg.size());
}
