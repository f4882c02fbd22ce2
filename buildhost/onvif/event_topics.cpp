// SPDX-License-Identifier: MIT
#include "event_topics.h"

#include <cstring>
#include <string_view>

#include "xml_text.h"

namespace onvif {

namespace {

/* One level of a topic's path; a null namespace is the root's. */
struct segment {
  const char *ns, *prefix, *name;
};

struct item_description {
  const char *name, *type;
};

struct topic_description {
  event_topic topic;
  bool property;
  segment path[3];
  int depth;
  item_description source, data[2];
  int data_count;
};

constexpr segment PTZ_CONTROLLER = {TNS1_NS, "tns1", "PTZController"};
constexpr segment PTZ_PRESETS = {nullptr, nullptr, "PTZPresets"};
constexpr item_description PTZ_SOURCE = {"PTZConfigurationToken", "tt:ReferenceToken"};
constexpr item_description PRESET_TOKEN = {"PresetToken", "tt:ReferenceToken"};
constexpr item_description PRESET_NAME = {"PresetName", "tt:Name"};

/* Siblings next to each other: the topic set is written in this order. */
constexpr topic_description TOPICS[] = {
    {event_topic::preset_invoked,
     false,
     {PTZ_CONTROLLER, PTZ_PRESETS, {nullptr, nullptr, "Invoked"}},
     3,
     PTZ_SOURCE,
     {PRESET_TOKEN, PRESET_NAME},
     2},
    {event_topic::preset_reached,
     false,
     {PTZ_CONTROLLER, PTZ_PRESETS, {nullptr, nullptr, "Reached"}},
     3,
     PTZ_SOURCE,
     {PRESET_TOKEN, PRESET_NAME},
     2},
    {event_topic::preset_aborted,
     false,
     {PTZ_CONTROLLER, PTZ_PRESETS, {nullptr, nullptr, "Aborted"}},
     3,
     PTZ_SOURCE,
     {PRESET_TOKEN, PRESET_NAME},
     2},
    {event_topic::move_status,
     true,
     {PTZ_CONTROLLER, {WSPTZMD_TOPICS_NS, "wsptzmd", "MoveStatus"}},
     2,
     PTZ_SOURCE,
     {{"PanTilt", "tt:MoveStatus"}, {"Zoom", "tt:MoveStatus"}},
     2},
    {event_topic::motion_alarm,
     true,
     {{TNS1_NS, "tns1", "VideoSource"}, {nullptr, nullptr, "MotionAlarm"}},
     2,
     {"Source", "tt:ReferenceToken"},
     {{"State", "xs:boolean"}},
     1},
};

const topic_description &describe(event_topic topic)
{
  for (const topic_description &d : TOPICS)
    if (d.topic == topic)
      return d;
  return TOPICS[0];
}

std::string segment_text(const segment &s)
{
  return s.prefix ? std::string(s.prefix) + ":" + s.name : s.name;
}

std::string items_xml(const char *group, const std::vector<event_item> &items)
{
  std::string out = std::string("<tt:") + group + ">";
  for (const event_item &i : items)
    out += "<tt:SimpleItem Name=\"" + xml_escape(i.name) + "\" Value=\"" + xml_escape(i.value) +
           "\"/>";
  return out + "</tt:" + group + ">";
}

std::string utc_time_ms(gint64 us)
{
  char millis[8];
  g_snprintf(millis, sizeof millis, ".%03d", static_cast<int>(us / 1000 % 1000));
  return utc_date_time(us).insert(19, millis);
}

std::string description_xml(const topic_description &d)
{
  std::string out = std::string("<tt:MessageDescription IsProperty=\"") +
                    (d.property ? "true" : "false") +
                    "\"><tt:Source><tt:SimpleItemDescription Name=\"" + d.source.name +
                    "\" Type=\"" + d.source.type + "\"/></tt:Source><tt:Data>";
  for (int i = 0; i < d.data_count; ++i)
    out += std::string("<tt:SimpleItemDescription Name=\"") + d.data[i].name + "\" Type=\"" +
           d.data[i].type + "\"/>";
  return out + "</tt:Data></tt:MessageDescription>";
}

/* The namespace a segment of an expression names; null when its prefix
 * is not declared there. */
const char *resolve(const xmlNode *at, std::string_view qname, const char *root_ns)
{
  const std::size_t colon = qname.find(':');
  if (colon == std::string_view::npos && root_ns)
    return root_ns;
  const std::string prefix(colon == std::string_view::npos ? "" : qname.substr(0, colon));
  xmlNs *ns =
      xmlSearchNs(at->doc, const_cast<xmlNode *>(at),
                  prefix.empty() ? nullptr : reinterpret_cast<const xmlChar *>(prefix.c_str()));
  return ns && ns->href ? reinterpret_cast<const char *>(ns->href) : nullptr;
}

bool valid_ncname(std::string_view name)
{
  if (name.empty() || !(g_ascii_isalpha(name[0]) || name[0] == '_'))
    return false;
  for (const char c : name)
    if (!g_ascii_isalnum(c) && !std::strchr("_-.", c))
      return false;
  return true;
}

/* The topics one path of an expression names (a bit per topic); false
 * when it is not a path. */
bool path_topics(const xmlNode *at, std::string_view path, bool allow_subtree, guint *topics)
{
  const bool subtree = path.size() >= 3 && path.substr(path.size() - 3) == "//.";
  if (subtree) {
    if (!allow_subtree)
      return false;
    path.remove_suffix(3);
  }
  struct named {
    const char *ns;
    std::string name;
  } names[4];
  int depth = 0;
  const char *root_ns = nullptr;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view qname = path.substr(0, slash);
    const std::size_t colon = qname.find(':');
    const std::string_view local =
        colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    if (depth == 4 || !valid_ncname(local) ||
        (colon != std::string_view::npos && !valid_ncname(qname.substr(0, colon))))
      return false;
    const char *ns = resolve(at, qname, depth ? root_ns : nullptr);
    if (!ns)
      return false;
    if (!depth)
      root_ns = ns;
    names[depth++] = {ns, std::string(local)};
    if (slash == std::string_view::npos)
      break;
    path.remove_prefix(slash + 1);
  }
  *topics = 0;
  for (const topic_description &d : TOPICS) {
    if (depth > d.depth || (!subtree && depth != d.depth))
      continue;
    bool same = true;
    for (int i = 0; i < depth && same; ++i) {
      const char *ns = d.path[i].ns ? d.path[i].ns : d.path[0].ns;
      same = names[i].name == d.path[i].name && !std::strcmp(names[i].ns, ns);
    }
    if (same)
      *topics |= 1u << static_cast<int>(d.topic);
  }
  return true;
}

} // namespace

bool is_property(event_topic topic)
{
  return describe(topic).property;
}

std::string topic_text(event_topic topic)
{
  const topic_description &d = describe(topic);
  std::string text;
  for (int i = 0; i < d.depth; ++i)
    text += (i ? "/" : "") + segment_text(d.path[i]);
  return text;
}

std::string notification_xml(const event_message &message)
{
  std::string out = std::string("<wsnt:NotificationMessage><wsnt:Topic Dialect=\"") +
                    CONCRETE_SET_DIALECT + "\">" + topic_text(message.topic) +
                    "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" +
                    utc_time_ms(message.utc_us) + "\"";
  if (message.operation)
    out += std::string(" PropertyOperation=\"") + message.operation + "\"";
  return out + ">" + items_xml("Source", message.source) + items_xml("Data", message.data) +
         "</tt:Message></wsnt:Message></wsnt:NotificationMessage>";
}

std::string topic_set_xml()
{
  std::string out = "<wstop:TopicSet>";
  const topic_description *previous = nullptr;
  for (const topic_description &d : TOPICS) {
    int shared = 0;
    while (previous && shared < previous->depth - 1 && shared < d.depth - 1 &&
           !std::strcmp(previous->path[shared].name, d.path[shared].name))
      ++shared;
    for (int i = previous ? previous->depth - 2 : -1; i >= shared; --i)
      out += "</" + segment_text(previous->path[i]) + ">";
    for (int i = shared; i < d.depth - 1; ++i)
      out += "<" + segment_text(d.path[i]) + ">";
    const std::string leaf = segment_text(d.path[d.depth - 1]);
    out += "<" + leaf + " wstop:topic=\"true\">" + description_xml(d) + "</" + leaf + ">";
    previous = &d;
  }
  for (int i = previous->depth - 2; i >= 0; --i)
    out += "</" + segment_text(previous->path[i]) + ">";
  return out + "</wstop:TopicSet>";
}

topic_filter::topic_filter() : chosen((1u << EVENT_TOPIC_COUNT) - 1) {}

topic_filter::parse_result topic_filter::parse(const xmlNode *expression)
{
  std::string dialect;
  if (!attribute(expression, "Dialect", &dialect))
    return parse_result::invalid;
  const bool set = dialect == CONCRETE_SET_DIALECT;
  if (!set && dialect != CONCRETE_DIALECT)
    return parse_result::unknown_dialect;
  const std::string text = text_of(expression);
  guint topics = 0;
  std::string_view rest(text);
  while (true) {
    const std::size_t bar = rest.find('|');
    if (bar != std::string_view::npos && !set)
      return parse_result::invalid;
    std::string_view path = rest.substr(0, bar);
    while (!path.empty() && g_ascii_isspace(path.front()))
      path.remove_prefix(1);
    while (!path.empty() && g_ascii_isspace(path.back()))
      path.remove_suffix(1);
    guint named = 0;
    if (!path_topics(expression, path, set, &named))
      return parse_result::invalid;
    topics |= named;
    if (bar == std::string_view::npos)
      break;
    rest.remove_prefix(bar + 1);
  }
  if (!topics)
    return parse_result::not_supported;
  chosen = topics;
  return parse_result::ok;
}

} // namespace onvif
