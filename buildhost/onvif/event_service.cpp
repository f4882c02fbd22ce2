// SPDX-License-Identifier: MIT
/* The events service: its capabilities, the topics and the making of
 * pull-point subscriptions; what a subscription takes is in
 * event_subscription.cpp. */
#include <cstring>

#include "event_hub.h"
#include "event_requests.h"
#include "event_time.h"
#include "services.h"
#include "xml_text.h"

namespace onvif {

using namespace detail;

namespace {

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
  const xmlNode *element = child(c.request, "Filter");
  if (!element)
    return {};
  for (const xmlNode *n = element->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE)
      continue;
    const char *name = reinterpret_cast<const char *>(n->name);
    if (std::strcmp(name, "TopicExpression"))
      return notification_fault(std::strcmp(name, "MessageContent")
                                    ? "wsnt:InvalidFilterFault"
                                    : "wsnt:InvalidMessageContentExpressionFault",
                                c, "Only topic expressions are supported");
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

outcome create_pull_point_subscription(const call &c)
{
  topic_filter filter;
  outcome refused = read_filter(c, &filter);
  if (failed(refused))
    return refused;
  gint64 termination = c.now_us + c.events->limits().default_termination_us;
  const xmlNode *initial = child(c.request, "InitialTerminationTime");
  if (initial && !text_of(initial).empty() &&
      !parse_absolute_or_relative_time(text_of(initial), c.now_us, &termination))
    return notification_fault("wsnt:UnacceptableInitialTerminationTimeFault", c,
                              "Not a time or a duration", time_limits_xml(c));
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
  return answer("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference>"
                "<wsa:Address>" +
                xml_escape(subscription_address(c, id)) +
                "</wsa:Address></tev:SubscriptionReference><wsnt:CurrentTime>" +
                utc_date_time(c.now_us) + "</wsnt:CurrentTime><wsnt:TerminationTime>" +
                utc_date_time(termination) +
                "</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>");
}

outcome get_service_capabilities(const call &c)
{
  return answer("<tev:GetServiceCapabilitiesResponse>" +
                event_service_capabilities("tev:Capabilities", c) +
                "</tev:GetServiceCapabilitiesResponse>");
}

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

template <std::size_t N> const operation *find(const operation (&table)[N], const char *name)
{
  for (const operation &op : table)
    if (!std::strcmp(op.name, name))
      return &op;
  return nullptr;
}

} // namespace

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
