// SPDX-License-Identifier: MIT
#include "onvif_dispatcher.h"

#include "host_header.h"
#include "services.h"
#include "soap_message.h"
#include "ws_security.h"

using namespace wsptzmd_host;

namespace {

using onvif::namespace_is;

/* The header blocks these services act on (security) or may ignore
 * (addressing: the answer goes back on the same connection). */
bool understood(const xmlNode *block)
{
  return namespace_is(block, onvif::WSSE_NS) || namespace_is(block, onvif::WSA_NS) ||
         namespace_is(block, onvif::WSA_2004_NS);
}

// Picks the operation table by the element's namespace, then looks the local name up in it; the
// path the request came in on plays no part. A null result has two meanings that *known_service
// tells apart: true leads dispatch() to answer ActionNotSupported, false UnknownAction. With
// `events` false, event and subscription operations count as known but not offered.
const onvif::operation *find_operation(const xmlNode *element, bool events, bool *known_service)
{
  const char *name = reinterpret_cast<const char *>(element->name);
  *known_service = true;
  if (namespace_is(element, onvif::TDS_NS))
    return onvif::device_operation(name);
  if (namespace_is(element, onvif::TRT_NS))
    return onvif::media_operation(name);
  if (namespace_is(element, onvif::TPTZ_NS))
    return onvif::ptz_operation(name);
  if (namespace_is(element, onvif::TEV_NS))
    return events ? onvif::event_operation(name) : nullptr;
  if (namespace_is(element, onvif::WSNT_NS))
    return events ? onvif::subscription_operation(name) : nullptr;
  /* ONVIF's other services are optional ones this device does not offer. */
  *known_service =
      element->ns && element->ns->href &&
      g_str_has_prefix(reinterpret_cast<const char *>(element->ns->href), "http://www.onvif.org/");
  return nullptr;
}

/* The outcome a deferred operation comes to, as a reply. */
class deferred_reply : public onvif_deferred_reply {
public:
  deferred_reply(std::shared_ptr<onvif::deferred_outcome> outcome,
                 std::function<onvif_reply(const onvif::outcome &)> to_reply)
      : later(std::move(outcome)), reply_of(std::move(to_reply))
  {
  }
  // The callback carries its own copy of reply_of, so turning the outcome into a reply does not
  // depend on this object still being there when the outcome arrives.
  void start(std::function<void(onvif_reply)> done) override
  {
    later->start([done, reply_of = reply_of](const onvif::outcome &o) { done(reply_of(o)); });
  }
  void cancel() override { later->cancel(); }
  guint wait_ms() const override { return later->wait_ms(); }

private:
  std::shared_ptr<onvif::deferred_outcome> later;
  std::function<onvif_reply(const onvif::outcome &)> reply_of;
};

} // namespace

struct onvif_dispatcher::state {
  state(onvif_backend *served, std::vector<credential> users)
      : backend(served), authenticate(!users.empty()), tokens(std::move(users))
  {
  }

  onvif_backend *backend;
  // Must stay declared before `tokens`: members are initialised in declaration order, and `tokens`
  // moves the user list that this flag tests for emptiness.
  bool authenticate;
  onvif::username_token_verifier tokens;

  // Static, so that the reply_of closure in dispatch() can call it without holding on to the
  // dispatcher.
  static onvif_reply fault_reply(onvif::soap_version version, const onvif::soap_fault &fault)
  {
    onvif_reply reply;
    reply.http_status = onvif::fault_http_status(version, fault);
    reply.content_type = onvif::content_type(version);
    reply.body = onvif::fault_envelope(version, fault);
    return reply;
  }
};

onvif_dispatcher::onvif_dispatcher(onvif_backend *backend, std::vector<credential> users)
    : self(std::make_unique<state>(backend, std::move(users)))
{
}

onvif_dispatcher::~onvif_dispatcher() = default;

// The order of the steps matters. The size is checked before anything is parsed, and the operation
// is looked up before authentication because its `anyone` flag decides whether credentials are
// needed. The plan is fetched last, since asking uses it up: a request refused earlier leaves it
// for the next one.
onvif_reply onvif_dispatcher::dispatch(const char *body, gsize length,
                                       const onvif_request_facts &facts)
{
  onvif::soap_request request;
  onvif::soap_fault fault;
  if (length > ONVIF_MAX_REQUEST_BYTES) {
    // Nothing is parsed yet, so the fault goes out in the version a fresh soap_request starts
    // with.
    return self->fault_reply(request.version,
                             onvif::sender_fault("InvalidArgs", nullptr, "Request too large"));
  }
  if (!onvif::parse_request(body, length, &request, &fault) ||
      !onvif::check_must_understand(request, understood, &fault))
    return self->fault_reply(request.version, fault);

  bool known_service = false;
  const onvif::operation *op =
      find_operation(request.operation, self->backend->events() != nullptr, &known_service);
  if (!op) {
    return self->fault_reply(request.version,
                             known_service
                                 ? onvif::receiver_fault("ActionNotSupported", nullptr,
                                                         "Optional action not implemented")
                                 : onvif::sender_fault("UnknownAction", nullptr, "Unknown Action"));
  }

  if (self->authenticate && !op->anyone) {
    std::string user;
    /* A token's Created is read against the device's clock, which clients
     * learn from GetSystemDateAndTime and write their tokens in. */
    const onvif::token_check token =
        self->tokens.check(request.header, self->backend->device().now_us(facts.now_us), &user);
    // A refused token ends the request even when HTTP Digest has already named a user; Digest
    // counts only where the token is absent.
    if (token == onvif::token_check::refused)
      return self->fault_reply(
          request.version, onvif::sender_fault("NotAuthorized", nullptr, "Sender not Authorized"));
    if (token == onvif::token_check::absent && facts.http_user.empty()) {
      /* No credentials at all: the client may mean HTTP Digest. */
      onvif_reply reply = self->fault_reply(
          request.version, onvif::sender_fault("NotAuthorized", nullptr, "Sender not Authorized"));
      // Replaces the status fault_reply() chose, as an HTTP client expects a Digest challenge with
      // a 401.
      reply.http_status = 401;
      reply.digest_challenge = true;
      return reply;
    }
  }

  std::string host = onvif::checked_host_header(facts.host);
  // The local address passes the same check, so `host` may still be empty here; the backend's
  // stream_uri() allows for that.
  if (host.empty())
    host = onvif::checked_host_header(facts.local);
  /* A planned fault stands in for the operation, which then has no
   * effect, as a camera that failed it would have. */
  const planned_answer plan =
      self->backend->planned(reinterpret_cast<const char *>(request.operation->name));
  const onvif::soap_version version = request.version;
  // Captures by value because a deferred outcome calls it after dispatch() has returned and
  // `request` is gone. The planned delay then counts from the outcome: with delay_ms 500 and an
  // event after 2 s, the answer leaves about 2.5 s after the request.
  auto reply_of = [version, delay = plan.delay_ms](const onvif::outcome &o) {
    onvif_reply reply;
    if (o.fault) {
      reply = state::fault_reply(version, *o.fault);
    } else {
      reply.content_type = onvif::content_type(version);
      reply.body = onvif::answer_envelope(version, o.body);
    }
    reply.delay_ms = delay;
    return reply;
  };
  // A planned fault still gets its planned delay, since it goes through reply_of; a plan with only
  // a delay falls through and runs the operation.
  if (plan.fault)
    return reply_of(onvif::outcome{"", plan.fault, nullptr});
  const onvif::call c{*self->backend, request.operation,      host, facts.now_us, facts.path,
                      request.header, self->backend->events()};
  const onvif::outcome result = op->run(c);
  if (result.later) {
    // Only `deferred` matters in this reply: the HTTP server tests it first and holds the request,
    // leaving the default status and empty body unsent.
    onvif_reply reply;
    reply.deferred = std::make_shared<deferred_reply>(result.later, reply_of);
    return reply;
  }
  return reply_of(result);
}
