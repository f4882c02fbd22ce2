// SPDX-License-Identifier: MIT
/* What a subscription takes: pulls (answered at once, or held until a
 * message comes or their timeout ends), renewals, its end and
 * synchronisation points. Faults are WS-BaseNotification's, receiver
 * faults with the fault element as their detail. */
#include <cstring>

#include "event_hub.h"
#include "event_requests.h"
#include "event_time.h"
#include "xml_text.h"

namespace onvif {
namespace detail {

outcome notification_fault(const char *element, const call &c, const char *reason,
                           const std::string &extra)
{
  soap_fault fault = receiver_fault(nullptr, nullptr, reason);
  fault.detail = std::string("<") + element + "><wsrf-bf:Timestamp>" + utc_date_time(c.now_us) +
                 "</wsrf-bf:Timestamp>" + extra + "</" + element + ">";
  return fail(fault);
}

outcome unknown_subscription(const call &c)
{
  return notification_fault("wsrf-r:ResourceUnknownFault", c, "No such subscription");
}

guint addressed(const call &c)
{
  std::string target = c.path;
  if (!g_str_has_prefix(target.c_str(), SUBSCRIPTION_PATH)) {
    target = text_of(child(c.header, "To"));
    const std::size_t at = target.find(SUBSCRIPTION_PATH);
    target = at == std::string::npos ? "" : target.substr(at);
  }
  if (!g_str_has_prefix(target.c_str(), SUBSCRIPTION_PATH))
    return 0;
  const char *digits = target.c_str() + std::strlen(SUBSCRIPTION_PATH);
  guint64 id = 0;
  if (!g_ascii_string_to_unsigned(digits, 10, 1, G_MAXUINT, &id, nullptr))
    return 0;
  return static_cast<guint>(id);
}

std::string subscription_address(const call &c, guint id)
{
  return "http://" + (c.host.empty() ? std::string("127.0.0.1") : c.host) + SUBSCRIPTION_PATH +
         std::to_string(id);
}

std::string time_limits_xml(const call &c)
{
  return "<wsnt:MinimumTime>" + utc_date_time(c.now_us + G_USEC_PER_SEC) +
         "</wsnt:MinimumTime><wsnt:MaximumTime>" +
         utc_date_time(c.now_us + c.events->limits().max_termination_us) + "</wsnt:MaximumTime>";
}

namespace {

std::string pull_answer(gint64 now_us, const event_hub::pulled &p)
{
  std::string body = "<tev:PullMessagesResponse><tev:CurrentTime>" + utc_date_time(now_us) +
                     "</tev:CurrentTime><tev:TerminationTime>" + utc_date_time(p.termination_us) +
                     "</tev:TerminationTime>";
  for (const auto &message : p.messages)
    body += *message;
  return body + "</tev:PullMessagesResponse>";
}

/* A pull that waits on the hub for its first message. */
class waiting_pull : public deferred_outcome {
public:
  waiting_pull(event_hub &h, const call &c, guint subscription, guint message_limit, gint64 timeout)
      : hub(h), id(subscription), limit(message_limit), timeout_us(timeout),
        resource_fault(unknown_subscription(c))
  {
  }
  ~waiting_pull() override { cancel(); }

  void start(std::function<void(outcome)> done) override
  {
    const event_hub::result r = hub.wait(
        id, limit, timeout_us,
        [done, gone = resource_fault](event_hub::result result, event_hub::pulled p) {
          done(result == event_hub::result::ok ? answer(pull_answer(g_get_real_time(), p)) : gone);
        },
        &waiter);
    if (r != event_hub::result::ok) {
      waiter = 0;
      done(resource_fault);
    }
  }
  void cancel() override
  {
    if (waiter)
      hub.cancel(waiter);
    waiter = 0;
  }
  guint wait_ms() const override { return static_cast<guint>(timeout_us / 1000); }

private:
  event_hub &hub;
  guint id, limit;
  gint64 timeout_us;
  outcome resource_fault;
  guint waiter = 0;
};

} // namespace

outcome pull_messages(const call &c)
{
  const guint id = addressed(c);
  const event_limits &limits = c.events->limits();
  gint64 timeout = 0;
  double limit = 0;
  const bool read = parse_duration(request_text(c, "Timeout"), &timeout) &&
                    parse_number(request_text(c, "MessageLimit"), &limit);
  if (!read || timeout < 0 || timeout > limits.max_pull_timeout_us || limit < 0 ||
      limit != static_cast<double>(static_cast<gint64>(limit))) {
    soap_fault fault = receiver_fault(nullptr, nullptr, "Timeout or MessageLimit out of range");
    fault.detail = "<tev:PullMessagesFaultResponse><tev:MaxTimeout>" +
                   duration_text(limits.max_pull_timeout_us) +
                   "</tev:MaxTimeout><tev:MaxMessageLimit>" +
                   std::to_string(limits.max_message_limit) +
                   "</tev:MaxMessageLimit></tev:PullMessagesFaultResponse>";
    return fail(fault);
  }
  /* More than the camera sends at once is not an error: it sends what it can. */
  const guint count =
      limit > limits.max_message_limit ? limits.max_message_limit : static_cast<guint>(limit);
  event_hub::pulled pulled;
  switch (c.events->take(id, count, timeout, c.now_us, &pulled)) {
  case event_hub::result::ok:
    break;
  case event_hub::result::busy:
    return notification_fault("wsnt:UnableToGetMessagesFault", c,
                              "Another pull waits on this subscription");
  default:
    return unknown_subscription(c);
  }
  if (!pulled.messages.empty() || timeout == 0 || count == 0)
    return answer(pull_answer(c.now_us, pulled));
  outcome later;
  later.later = std::make_shared<waiting_pull>(*c.events, c, id, count, timeout);
  return later;
}

outcome renew(const call &c)
{
  const guint id = addressed(c);
  gint64 termination = 0;
  const std::string text = request_text(c, "TerminationTime");
  if (!parse_absolute_or_relative_time(text, c.now_us, &termination))
    return notification_fault("wsnt:UnacceptableTerminationTimeFault", c,
                              "Not a time or a duration", time_limits_xml(c));
  switch (c.events->renew(id, termination, c.now_us)) {
  case event_hub::result::ok:
    break;
  case event_hub::result::unacceptable_time:
    return notification_fault("wsnt:UnacceptableTerminationTimeFault", c,
                              "Termination time out of range", time_limits_xml(c));
  default:
    return unknown_subscription(c);
  }
  return answer("<wsnt:RenewResponse><wsnt:TerminationTime>" + utc_date_time(termination) +
                "</wsnt:TerminationTime><wsnt:CurrentTime>" + utc_date_time(c.now_us) +
                "</wsnt:CurrentTime></wsnt:RenewResponse>");
}

outcome unsubscribe(const call &c)
{
  if (c.events->unsubscribe(addressed(c), c.now_us) != event_hub::result::ok)
    return unknown_subscription(c);
  return answer("<wsnt:UnsubscribeResponse/>");
}

outcome set_synchronization_point(const call &c)
{
  /* Sent to the service rather than a subscription: every subscription. */
  if (c.events->synchronize(addressed(c), c.now_us) != event_hub::result::ok)
    return unknown_subscription(c);
  return answer("<tev:SetSynchronizationPointResponse/>");
}

} // namespace detail
} // namespace onvif
