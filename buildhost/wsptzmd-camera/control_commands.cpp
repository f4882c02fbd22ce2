// SPDX-License-Identifier: MIT
#include "control_commands.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include <json-glib/json-glib.h>

#include "report.h"

using namespace wsptzmd_host;

namespace {

/* A command's members, read with the checks every command shares. An
 * error is kept once; the command then does nothing. */
class members {
public:
  // Borrows the object from the parse tree in run_control_command, so it must not be used once
  // that parser is gone.
  explicit members(JsonObject *o) : object(o) {}

  // A missing or unfit member records a reason and yields false, so a caller must look at error()
  // before it uses the result.
  bool boolean(const char *name)
  {
    JsonNode *node = value(name, true);
    if (!node)
      return false;
    if (json_node_get_value_type(node) != G_TYPE_BOOLEAN) {
      fail(std::string(name) + " is not true or false");
      return false;
    }
    return json_node_get_boolean(node);
  }

  /* A number in min..max; `fallback` when the member is absent and not
   * required. */
  double number(const char *name, double min, double max, bool required, double fallback = 0)
  {
    // Null means absent, or refused with the reason already kept. The fallback goes back in both
    // cases, and error() tells them apart.
    JsonNode *node = value(name, required);
    if (!node)
      return fallback;
    const GType type = json_node_get_value_type(node);
    // The parser stores 1 as an integer and 0.5 as a double. Both are taken, and
    // json_node_get_double converts the integer.
    if (type != G_TYPE_INT64 && type != G_TYPE_DOUBLE) {
      fail(std::string(name) + " is not a number");
      return fallback;
    }
    const double v = json_node_get_double(node);
    // Written as a negated "inside" test so that a NaN, for which both comparisons are false,
    // would be refused as well.
    if (!(v >= min && v <= max)) {
      fail(std::string(name) + " is outside " + format(min) + ".." + format(max));
      return fallback;
    }
    return v;
  }

  // Read as a double, so 250 and 2.5e2 are the same count, while 2.5 is refused. The range check
  // in number() comes first, so the cast at the end meets no negative or oversized value.
  guint count(const char *name, guint max, bool required, guint fallback)
  {
    const double v = number(name, 0, max, required, fallback);
    if (v != std::floor(v)) {
      fail(std::string(name) + " is not a whole number");
      return fallback;
    }
    return static_cast<guint>(v);
  }

  /* A text of `allowed` characters (any printable ASCII when null), 1 to
   * `max` bytes. */
  std::string text(const char *name, gsize max, const char *allowed, bool required)
  {
    // An absent member and a refused one both give "". An empty string that was sent is itself
    // refused, so "" without an error means absent.
    JsonNode *node = value(name, required);
    if (!node)
      return "";
    if (json_node_get_value_type(node) != G_TYPE_STRING) {
      fail(std::string(name) + " is not a string");
      return "";
    }
    const std::string_view v = json_node_get_string(node);
    bool fit = !v.empty() && v.size() <= max;
    // strchr also matches the terminating zero, hence the extra test. g_ascii_isprint refuses the
    // bytes of a non-ASCII UTF-8 character, so a reason with an accented letter does not pass.
    for (const char c : v)
      fit = fit && (allowed ? std::strchr(allowed, c) != nullptr && c != '\0' : g_ascii_isprint(c));
    if (!fit) {
      fail(std::string(name) + " is not a fit name");
      return "";
    }
    return std::string(v);
  }

  const std::string &error() const { return problem; }

  /* Keeps the first reason only: it names what the user wrote first. */
  void fail(const std::string &why)
  {
    if (problem.empty())
      problem = why;
  }

private:
  JsonNode *value(const char *name, bool required)
  {
    JsonNode *node = json_object_get_member(object, name);
    if (!node && required)
      fail(std::string("needs ") + name);
    // A JSON null is not a value node, so {"reason": null} is refused here, not taken as absent;
    // so are objects and arrays.
    if (node && !JSON_NODE_HOLDS_VALUE(node)) {
      fail(std::string(name) + " is not a plain value");
      return nullptr;
    }
    return node;
  }

  // Keeps the point as decimal sign in any locale. "%g" shortens large bounds: the joystick's read
  // "-1..1", but the clock's 316224000 reads "3.16224e+08".
  static std::string format(double v)
  {
    char text[G_ASCII_DTOSTR_BUF_SIZE];
    return g_ascii_formatd(text, sizeof text, "%g", v);
  }

  JsonObject *object;
  std::string problem;
};

// A macro, not a constant, because only literals can be joined with the "*" two lines down.
#define NAME_LETTERS "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
constexpr const char *NAME_CHARACTERS = NAME_LETTERS;
constexpr const char *OPERATION_CHARACTERS = NAME_LETTERS "*";
#undef NAME_LETTERS
constexpr guint MAX_COUNT = 1000000;

/* What a command did, for the report and the answer; empty when it was
 * refused (the reason is then in the members' error). */
using command_run = std::string (*)(camera_controls &, members &);

const char *raised(bool active)
{
  return active ? "raised" : "cleared";
}

std::string outage(camera_controls &c, members &m)
{
  // Members are read first and error() is tested before the camera is touched, so a refused
  // command changes nothing. The empty return tells run_control_command of the refusal.
  const bool active = m.boolean("active");
  if (!m.error().empty())
    return "";
  c.set_outage(active);
  return std::string("status-cache outage ") + raised(active);
}

std::string pan_status(camera_controls &c, members &m)
{
  const bool active = m.boolean("active");
  if (!m.error().empty())
    return "";
  c.set_unusable_pan_status(active);
  return std::string("unusable pan status ") + raised(active);
}

std::string status_lag(camera_controls &c, members &m)
{
  // 0 is within the range and is how a lag is ended.
  const guint ms = m.count("ms", MAX_STATUS_LAG_MS, true, 0);
  if (!m.error().empty())
    return "";
  c.set_status_lag(ms);
  return ms ? "status lags " + std::to_string(ms) + " ms" : std::string("status lag cleared");
}

std::string motion(camera_controls &c, members &m)
{
  const bool active = m.boolean("active");
  if (!m.error().empty())
    return "";
  c.set_motion(active);
  return std::string("motion alarm ") + raised(active);
}

/* An operation's local name, or "*" alone for every operation. */
std::string operation_of(members &m)
{
  const std::string op = m.text("operation", 64, OPERATION_CHARACTERS, true);
  // The character set admits a star anywhere, so "Get*" comes this far and is refused here. A text
  // that already failed is "" and keeps its first reason.
  if (op.find('*') != std::string::npos && op != ANY_OPERATION)
    m.fail("operation is not a name or \"*\"");
  return op;
}

std::string requests(guint count)
{
  return count == 1 ? "the next request" : "the next " + std::to_string(count) + " requests";
}

std::string fault(camera_controls &c, members &m)
{
  const std::string op = operation_of(m);
  const std::string code = m.text("code", 8, "senderiv", false);
  const std::string subcode = m.text("subcode", 64, NAME_CHARACTERS, true);
  const std::string subcode2 = m.text("subcode2", 64, NAME_CHARACTERS, false);
  const std::string reason = m.text("reason", 200, nullptr, false);
  const guint count = m.count("count", MAX_COUNT, false, 1);
  // Also false when no code was sent, so such a fault is built by receiver_fault.
  const bool sender = code == "sender";
  if (!code.empty() && !sender && code != "receiver")
    m.fail("code is not sender or receiver");
  if (!m.error().empty())
    return "";
  const std::string why = reason.empty() ? "Planned fault: " + subcode : reason;
  // Null, not "", is passed when there is no second subcode. The pointer reaches into subcode2, so
  // it is good only until this function returns.
  const char *second = subcode2.empty() ? nullptr : subcode2.c_str();
  c.faults().plan_fault(op,
                        sender ? onvif::sender_fault(subcode.c_str(), second, why.c_str())
                               : onvif::receiver_fault(subcode.c_str(), second, why.c_str()),
                        count);
  return (op == ANY_OPERATION ? std::string("every operation") : op) + " answers ter:" + subcode +
         " for " + requests(count);
}

std::string delay(camera_controls &c, members &m)
{
  const std::string op = operation_of(m);
  // Here ms must be given, while count falls back to 1: an accepted ms of 500 alone is reported as
  // waiting "500 ms for the next request".
  const guint ms = m.count("ms", MAX_PLANNED_DELAY_MS, true, 0);
  const guint count = m.count("count", MAX_COUNT, false, 1);
  if (!m.error().empty())
    return "";
  c.faults().plan_delay(op, ms, count);
  return (op == ANY_OPERATION ? std::string("every operation") : op) + " waits " +
         std::to_string(ms) + " ms for " + requests(count);
}

// Reads no member, so it cannot be refused. Its text must still not be empty, since an empty one
// counts as a refusal.
std::string clear_faults(camera_controls &c, members &)
{
  c.faults().clear();
  return "planned faults and delays cleared";
}

std::string clock_skew(camera_controls &c, members &m)
{
  // Fractions are allowed and passed on whole; the report rounds to milliseconds, so 0.0004 reads
  // "0.000 s".
  const double seconds = m.number("seconds", -MAX_CLOCK_SKEW_S, MAX_CLOCK_SKEW_S, true);
  if (!m.error().empty())
    return "";
  c.set_clock_skew(seconds);
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  return std::string("clock skewed by ") + g_ascii_formatd(text, sizeof text, "%.3f", seconds) +
         " s";
}

std::string joystick(camera_controls &c, members &m)
{
  // An absent axis is 0, not "unchanged": sending pan 0.5 alone also sets tilt and zoom to 0, and
  // sending no axis lets the stick go.
  const double pan = m.number("pan", -1, 1, false);
  const double tilt = m.number("tilt", -1, 1, false);
  const double zoom = m.number("zoom", -1, 1, false);
  if (!m.error().empty())
    return "";
  c.joystick(pan, tilt, zoom);
  if (pan == 0 && tilt == 0 && zoom == 0)
    return "joystick let go";
  // One buffer for each axis: the operands of + may be evaluated in any order, so a shared buffer
  // could be overwritten before it is read.
  char text[3][G_ASCII_DTOSTR_BUF_SIZE];
  return std::string("joystick at pan ") + g_ascii_formatd(text[0], sizeof text[0], "%g", pan) +
         ", tilt " + g_ascii_formatd(text[1], sizeof text[1], "%g", tilt) + ", zoom " +
         g_ascii_formatd(text[2], sizeof text[2], "%g", zoom);
}

struct command {
  const char *name;
  command_run run;
};

// Names are matched whole and by case. A new command needs its function and a row here.
constexpr command COMMANDS[] = {
    {"outage", outage},
    {"pan-status", pan_status},
    {"status-lag", status_lag},
    {"motion", motion},
    {"fault", fault},
    {"delay", delay},
    {"clear-faults", clear_faults},
    {"clock-skew", clock_skew},
    {"joystick", joystick},
};

// An empty `error` selects success, for example {"ok":true,"command":"motion","done":"motion alarm
// raised"}. A null name leaves "command" out.
std::string answer(const char *name, const std::string &done, const std::string &error)
{
  g_autoptr(JsonBuilder) builder = json_builder_new();
  json_builder_begin_object(builder);
  json_builder_set_member_name(builder, "ok");
  json_builder_add_boolean_value(builder, error.empty());
  if (name) {
    json_builder_set_member_name(builder, "command");
    json_builder_add_string_value(builder, name);
  }
  json_builder_set_member_name(builder, error.empty() ? "done" : "error");
  json_builder_add_string_value(builder, error.empty() ? done.c_str() : error.c_str());
  json_builder_end_object(builder);
  g_autoptr(JsonNode) root = json_builder_get_root(builder);
  // FALSE asks for the compact form. Newlines inside strings are escaped, so the answer stays on
  // one line as the channel needs.
  g_autofree char *text = json_to_string(root, FALSE);
  return text;
}

// The report gets the reason escaped, the answer gets it as it is, because writing the JSON
// escapes it there. The name is null or comes from COMMANDS, not from the user's line.
std::string refuse(const char *name, const std::string &why)
{
  report("control: refused %s: %s", name ? name : "a line", escape_input(why.c_str(), 200).c_str());
  return answer(name, "", why);
}

} // namespace

std::string run_control_command(camera_controls &controls, const char *line, gsize length)
{
  g_autoptr(JsonParser) parser = json_parser_new_immutable();
  g_autoptr(GError) error = nullptr;
  if (!json_parser_load_from_data(parser, line, static_cast<gssize>(length), &error))
    return refuse(nullptr, std::string("not JSON: ") + error->message);
  JsonNode *root = json_parser_get_root(parser);
  if (!root || !JSON_NODE_HOLDS_OBJECT(root))
    return refuse(nullptr, "not a JSON object");
  JsonObject *object = json_node_get_object(root);
  JsonNode *name_node = json_object_get_member(object, "command");
  if (!name_node || !JSON_NODE_HOLDS_VALUE(name_node) ||
      json_node_get_value_type(name_node) != G_TYPE_STRING)
    return refuse(nullptr, "needs a \"command\" string");
  // Owned by the parser, like the object handed to members, and valid until this function returns.
  const char *name = json_node_get_string(name_node);
  for (const command &cmd : COMMANDS) {
    if (std::strcmp(cmd.name, name) != 0)
      continue;
    members m(object);
    const std::string done = cmd.run(controls, m);
    // The empty text is the only sign of refusal, so a command that acted must return some. The
    // general reason covers one that returns nothing and records no error.
    if (done.empty())
      return refuse(cmd.name, m.error().empty() ? "a member is not fit" : m.error());
    report("control: %s", done.c_str());
    return answer(cmd.name, done, "");
  }
  // The name is passed as null since it matches no command; the user's word appears only quoted,
  // inside the reason.
  return refuse(nullptr, "unknown command " + quote_input(name));
}
