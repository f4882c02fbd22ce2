// SPDX-License-Identifier: MIT
/*
 * The SOAP side of the services, apart from HTTP: a request body and the
 * few facts of its HTTP request in, an HTTP status and a body out. The
 * server feeds it; the fuzz target drives it directly.
 */
#ifndef WSPTZMD_ONVIF_DISPATCHER_H
#define WSPTZMD_ONVIF_DISPATCHER_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glib.h>

#include "credentials_file.h"
#include "onvif_backend.h"

struct onvif_request_facts {
  std::string path;      /* of the request */
  std::string http_user; /* authenticated by HTTP Digest, empty: none */
  std::string host;      /* the Host header, empty: none */
  std::string local;     /* the address the client reached, for a Host unfit to be used */
  gint64 now_us = 0;     /* wall-clock time, microseconds since 1970 */
};

struct onvif_reply;

/* A reply that comes later (a pull that waits for events): the server
 * holds the request, calls start() on its main context, and answers with
 * the reply `done` gets there; cancel() when the client has gone. */
class onvif_deferred_reply {
public:
  virtual ~onvif_deferred_reply() = default;
  virtual void start(std::function<void(onvif_reply)> done) = 0;
  virtual void cancel() = 0;
  virtual guint wait_ms() const = 0; /* the longest wait */
};

struct onvif_reply {
  guint http_status = 200;
  std::string content_type; /* with the charset */
  std::string body;
  bool digest_challenge = false;                  /* answer with a WWW-Authenticate challenge */
  std::shared_ptr<onvif_deferred_reply> deferred; /* set: the reply comes from it */
  guint delay_ms = 0;                             /* send the answer that much later */
};

class onvif_dispatcher {
public:
  /* `backend` must outlive the dispatcher. */
  onvif_dispatcher(onvif_backend *backend, std::vector<wsptzmd_host::credential> users);
  ~onvif_dispatcher();
  onvif_dispatcher(const onvif_dispatcher &) = delete;
  onvif_dispatcher &operator=(const onvif_dispatcher &) = delete;

  /* Answers one request; not reentrant (one thread at a time). */
  onvif_reply dispatch(const char *body, gsize length, const onvif_request_facts &facts);

  struct state;

private:
  std::unique_ptr<state> self;
};

/* The largest body the dispatcher parses; anything longer is a fault. */
constexpr gsize ONVIF_MAX_REQUEST_BYTES = 256 * 1024;

#endif
