// SPDX-License-Identifier: MIT
/*
 * The topics the camera raises, as ONVIF's event service writes them: the
 * topic set of GetEventProperties, one notification message, and the
 * topic expressions a subscription filters with.
 */
#ifndef WSPTZMD_ONVIF_EVENT_TOPICS_H
#define WSPTZMD_ONVIF_EVENT_TOPICS_H

#include <string>
#include <vector>

#include <glib.h>
#include <libxml/tree.h>

namespace onvif {

constexpr const char *TNS1_NS = "http://www.onvif.org/ver10/topics";
/* Topics ONVIF has no name for live in a namespace of our own. */
constexpr const char *WSPTZMD_TOPICS_NS = "urn:wsptzmd:topics";
constexpr const char *CONCRETE_SET_DIALECT =
    "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
constexpr const char *CONCRETE_DIALECT =
    "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete";

enum class event_topic {
  move_status,    /* property: PanTilt and Zoom, IDLE or MOVING */
  preset_invoked, /* a GotoPreset was accepted */
  preset_reached, /* ... and the head stopped at the preset */
  preset_aborted, /* ... and the head stopped elsewhere */
  motion_alarm,   /* property: State */
};
constexpr int EVENT_TOPIC_COUNT = 5;

bool is_property(event_topic topic);
/* "tns1:VideoSource/MotionAlarm", with the prefixes the answers declare. */
std::string topic_text(event_topic topic);

struct event_item {
  std::string name, value;
};

struct event_message {
  event_topic topic;
  gint64 utc_us;
  const char *operation; /* property topics: "Initialized" or "Changed"; else null */
  std::vector<event_item> source, data;
};

/* A wsnt:NotificationMessage. */
std::string notification_xml(const event_message &message);

/* The wstop:TopicSet of every topic, with its message description. */
std::string topic_set_xml();

/* A subscription's choice of topics: all, or those a topic expression
 * names. */
class topic_filter {
public:
  /* Every topic. */
  topic_filter();

  enum class parse_result { ok, unknown_dialect, invalid, not_supported };
  /* The expression of a wsnt:TopicExpression element, its prefixes
   * resolved where it stands. */
  parse_result parse(const xmlNode *expression);

  bool matches(event_topic topic) const { return (chosen >> static_cast<int>(topic)) & 1u; }

private:
  guint chosen;
};

} // namespace onvif

#endif
