// SPDX-License-Identifier: MIT
/* The events service: the topics, pull-point subscriptions, their pulls,
 * renewals and synchronisation points. Its faults are WS-BaseNotification's,
 * receiver faults with the fault element as their detail. */
#include <cstring>

#include "event_hub.h"
#include "event_time.h"
#include "services.h"
#include "xml_text.h"

namespace onvif {

namespace {

// Answers the event operations: it reads a request's XML, calls the event hub and builds the
// response or fault as text. CreatePullPointSubscription hands out an address ending in the
// subscription's id, and the later requests carry that address back, where addressed() turns it
// into the id again. PullMessages first takes what is queued; with nothing there and time to wait,
// it returns a deferred outcome that waits on the hub. The two tables at the end map operation
// names to these handlers.
constexpr const char *SUBSCRIPTION_PATH = "/onvif/subscription/";

/* A WS-BaseNotification or WS-Resource fault: its element with a
 * timestamp, as the detail of a receiver fault. */
outcome notification_fault(const char *element, const call &c, const char *reason,
                           const std::string &extra = "")
{
  soap_fault fault = receiver_fault(nullptr, nullptr, reason);
  // The element name is used for both tags and extra is pasted in as it stands, so extra must
  // already be well-formed XML that belongs after the timestamp.
  fault.detail = std::string("<") + element + "><wsrf-bf:Timestamp>" + utc_date_time(c.now_us) +
                 "</wsrf-bf:Timestamp>" + extra + "</" + element + ">";
  return fail(fault);
}

outcome unknown_subscription(const call &c)
{
  return notification_fault("wsrf-r:ResourceUnknownFault", c, "No such subscription");
}

/* The subscription a request is addressed to: its path, or else the
 * WS-Addressing To of its header; 0 for none. */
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
  // The whole rest must be a decimal number from 1 to G_MAXUINT. "7" gives 7, while "", "0" and
  // "7/x" give 0, which therefore can stand for no subscription.
  if (!g_ascii_string_to_unsigned(digits, 10, 1, G_MAXUINT, &id, nullptr))
    return 0;
  return static_cast<guint>(id);
}

// Must keep the form addressed() reads: the path directly followed by the decimal id. The host is
// the one the request named, so the client gets back an address it has already used.
std::string subscription_address(const call &c, guint id)
{
  return "http://" + (c.host.empty() ? std::string("127.0.0.1") : c.host) + SUBSCRIPTION_PATH +
         std::to_string(id);
}

outcome get_event_properties(const call &)
{
  return answer(std::string("<tev:GetEventPropertiesResponse><tev:TopicNamespaceLocation>"
                            "http://www.onvif.org/onvif/ver10/topics/topicns.xml"
                            "</tev:TopicNamespaceLocation>"
                            "<wsnt:FixedTopicSet>true</wsnt:FixedTopicSet>") +
                topic_set_xml() + "<wsnt:TopicExpressionDialect>" + CONCRETE_SET_DIALECT +
                "</wsnt:TopicExpressionDialect><wsnt:TopicExpressionDialect>" + CONCRETE_DIALECT +
                "</wsnt:TopicExpressionDialect>"
                /* No message content filter: a single empty URI says so. */
                "<tev:MessageContentFilterDialect></tev:MessageContentFilterDialect>"
                "<tev:MessageContentSchemaLocation>http://www.onvif.org/ver10/schema/onvif.xsd"
                "</tev:MessageContentSchemaLocation></tev:GetEventPropertiesResponse>");
}

/* The filter of a request; an empty outcome when it is one we take. */
outcome read_filter(const call &c, topic_filter *filter)
{
  // Without a Filter element the caller's filter keeps its initial state and the request is
  // accepted.
  const xmlNode *element = child(c.request, "Filter");
  if (!element)
    return {};
  for (const xmlNode *n = element->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE)
      continue;
    const char *name = reinterpret_cast<const char *>(n->name);
    // strcmp() is nonzero for a different name, so this branch takes whatever is not a
    // TopicExpression. A MessageContent filter gets its own fault, other elements the general one.
    // Only the local name is compared, not the namespace.
    if (std::strcmp(name, "TopicExpression"))
      return notification_fault(std::strcmp(name, "MessageContent")
                                    ? "wsnt:InvalidFilterFault"
                                    : "wsnt:InvalidMessageContentExpressionFault",
                                c, "Only topic expressions are supported");
    // Several TopicExpression elements are parsed into the same filter in document order, and the
    // first one refused ends the request.
    switch (filter->parse(n)) {
    case topic_filter::parse_result::ok:
      break;
    case topic_filter::parse_result::unknown_dialect:
      return notification_fault("wsnt:TopicExpressionDialectUnknownFault", c,
                                "Unknown topic expression dialect");
    case topic_filter::parse_result::invalid:
      return notification_fault("wsnt:InvalidTopicExpressionFault", c, "Invalid topic expression");
    case topic_filter::parse_result::not_supported:
      return notification_fault("wsnt:TopicNotSupportedFault", c,
                                "The camera raises none of these topics");
    }
  }
  return {};
}

bool failed(const outcome &o)
{
  return o.fault.has_value();
}

// Goes into the termination time faults to tell the client what range to try. At 12:00:00 the
// minimum is 12:00:01, and the maximum is 12:00:00 plus the hub's longest termination.
std::string time_limits_xml(const call &c)
{
  return "<wsnt:MinimumTime>" + utc_date_time(c.now_us + G_USEC_PER_SEC) +
         "</wsnt:MinimumTime><wsnt:MaximumTime>" +
         utc_date_time(c.now_us + c.events->limits().max_termination_us) + "</wsnt:MaximumTime>";
}

outcome create_pull_point_subscription(const call &c)
{
  topic_filter filter;
  outcome refused = read_filter(c, &filter);
  if (failed(refused))
    return refused;
  // The default holds unless a non-empty InitialTerminationTime is parsed over it; an empty
  // element counts as absent.
  gint64 termination = c.now_us + c.events->limits().default_termination_us;
  const xmlNode *initial = child(c.request, "InitialTerminationTime");
  if (initial && !text_of(initial).empty() &&
      !parse_absolute_or_relative_time(text_of(initial), c.now_us, &termination))
    return notification_fault("wsnt:UnacceptableInitialTerminationTimeFault", c,
                              "Not a time or a duration", time_limits_xml(c));
  // The presence of ChangedOnly decides, since the node pointer is turned into a bool; its content
  // is not read.
  const bool changed_only = child(child(c.request, "SubscriptionPolicy"), "ChangedOnly");
  guint id = 0;
  switch (c.events->subscribe(filter, changed_only, termination, c.now_us, &id)) {
  case event_hub::result::ok:
    break;
  case event_hub::result::no_room:
    return notification_fault("wsnt:SubscribeCreationFailedFault", c,
                              "The camera holds as many subscriptions as it can");
  default:
    return notification_fault("wsnt:UnacceptableInitialTerminationTimeFault", c,
                              "Termination time out of range", time_limits_xml(c));
  }
  // The address is escaped because its host comes from the request.
  return answer("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>"
                "<wsa:Address>" +
                xml_escape(subscription_address(c, id)) +
                "</wsa:Address></tev:SubscriptionReference><wsnt:CurrentTime>" +
                utc_date_time(c.now_us) + "</wsnt:CurrentTime><wsnt:TerminationTime>" +
                utc_date_time(termination) +
                "</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>");
}

// Messages are stored as finished XML and appended unchanged, in queue order. The time is a
// parameter because an immediate answer uses the time of the request, a deferred one the time it
// is answered.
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
  // The call is not kept, so the fault for a vanished subscription is built now and carries the
  // request's time. The hub is held by reference and must outlive this object.
  waiting_pull(event_hub &h, const call &c, guint subscription, guint message_limit, gint64 timeout)
      : hub(h), id(subscription), limit(message_limit), timeout_us(timeout),
        resource_fault(unknown_subscription(c))
  {
  }
  // Withdraws a pull still waiting, so that dropping the deferred outcome leaves nothing
  // registered in the hub.
  ~waiting_pull() override { cancel(); }

  void start(std::function<void(outcome)> done) override
  {
    // The callback captures copies of done and the fault rather than this object, so it does not
    // need the object to be alive when the hub calls it.
    const event_hub::result r = hub.wait(
        id, limit, timeout_us,
        [done, gone = resource_fault](event_hub::result result, event_hub::pulled p) {
          done(result == event_hub::result::ok ? answer(pull_answer(g_get_real_time(), p)) : gone);
        },
        &waiter);
    // A refused wait() registers nothing and never calls its callback, so done is called from
    // here, before start() returns.
    if (r != event_hub::result::ok) {
      waiter = 0;
      done(resource_fault);
    }
  }
  void cancel() override
  {
    // After an answer the id is still set, but the hub no longer knows it and ignores the call.
    // Clearing it makes a second cancel, such as the destructor's, do nothing.
    if (waiter)
      hub.cancel(waiter);
    waiter = 0;
  }
  // Rounds down to milliseconds just as the hub's timer does: 1500 microseconds give 1.
  guint wait_ms() const override { return static_cast<guint>(timeout_us / 1000); }

private:
  event_hub &hub;
  guint id, limit;
  gint64 timeout_us;
  outcome resource_fault;
  guint waiter = 0;
};

outcome pull_messages(const call &c)
{
  const guint id = addressed(c);
  const event_limits &limits = c.events->limits();
  gint64 timeout = 0;
  double limit = 0;
  const bool read = parse_duration(request_text(c, "Timeout"), &timeout) &&
                    parse_number(request_text(c, "MessageLimit"), &limit);
  // The round trip through an integer refuses fractions: 2.5 becomes 2 and no longer matches. The
  // fault below names both maxima, though a MessageLimit above its maximum is reduced rather than
  // refused.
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
  // Tries without waiting first, so a pull that finds messages needs no timer or callback.
  switch (c.events->take(id, count, timeout, c.now_us, &pulled)) {
  case event_hub::result::ok:
    break;
  case event_hub::result::busy:
    return notification_fault("wsnt:UnableToGetMessagesFault", c,
                              "Another pull waits on this subscription");
  default:
    return unknown_subscription(c);
  }
  // An empty answer is final when the client allows no waiting time or asks for no messages;
  // waiting could add nothing to it.
  if (!pulled.messages.empty() || timeout == 0 || count == 0)
    return answer(pull_answer(c.now_us, pulled));
  outcome later;
  // Nothing waits yet: the pull is registered when start() is called on this object. A message
  // that arrives in between is not missed, because the hub's wait() looks at the queue again.
  later.later = std::make_shared<waiting_pull>(*c.events, c, id, count, timeout);
  return later;
}

outcome renew(const call &c)
{
  const guint id = addressed(c);
  gint64 termination = 0;
  const std::string text = request_text(c, "TerminationTime");
  // Relative durations count from the time of the request, the same time the response gives as
  // CurrentTime. Unlike the initial termination time, an empty text gets no default here.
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

// Any result but ok is reported as an unknown subscription, which includes a request whose address
// gave the id 0.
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

outcome get_service_capabilities(const call &c)
{
  return answer("<tev:GetServiceCapabilitiesResponse>" +
                event_service_capabilities("tev:Capabilities", c) +
                "</tev:GetServiceCapabilitiesResponse>");
}

// Handlers for the event service itself. Renew and Unsubscribe are in the other table, so looking
// them up here gives null.
constexpr operation EVENT_OPERATIONS[] = {
    {"GetServiceCapabilities", get_service_capabilities, true},
    {"GetEventProperties", get_event_properties, false},
    {"CreatePullPointSubscription", create_pull_point_subscription, false},
    {"PullMessages", pull_messages, false},
    {"SetSynchronizationPoint", set_synchronization_point, false},
};

constexpr operation SUBSCRIPTION_OPERATIONS[] = {
    {"Renew", renew, false},
    {"Unsubscribe", unsubscribe, false},
};

// Takes the table by reference so its size is deduced, and compares names exactly, case included.
// The pointer returned refers to a static table and stays valid; null means the name is not in
// this table.
template <std::size_t N> const operation *find(const operation (&table)[N], const char *name)
{
  for (const operation &op : table)
    if (!std::strcmp(op.name, name))
      return &op;
  return nullptr;
}

} // namespace

// Writes a single empty element under the name the caller gives, so it can serve in different
// responses. c.events may be null here, and MaxPullPoints is then 0.
std::string event_service_capabilities(const char *element, const call &c)
{
  return std::string("<") + element +
         " WSSubscriptionPolicySupport=\"true\" WSPausableSubscriptionManagerInterfaceSupport="
         "\"false\" MaxNotificationProducers=\"0\" MaxPullPoints=\"" +
         std::to_string(c.events ? c.events->limits().max_subscriptions : 0) +
         "\" PersistentNotificationStorage=\"false\"/>";
}

const operation *event_operation(const char *name)
{
  return find(EVENT_OPERATIONS, name);
}

const operation *subscription_operation(const char *name)
{
  return find(SUBSCRIPTION_OPERATIONS, name);
}

} // namespace onvif
