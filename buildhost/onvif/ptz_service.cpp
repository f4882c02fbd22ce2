// SPDX-License-Identifier: MIT
/* The PTZ service: the node, its configuration and the status; the
 * operations' table. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ptz_request.h"
#include "ptz_spaces.h"
#include "services.h"
#include "xml_text.h"

namespace onvif {

namespace {

// The limits are fetched anew for each answer. `element` is written unescaped into both the
// opening and the closing tag, so it must be a valid name with its prefix, such as "tptz:PTZNode".
std::string node_xml(const call &c, const char *element)
{
  const head_limits limits = c.backend.limits();
  // The chain has to begin with a std::string: the tokens and literals are plain character
  // pointers, which cannot be added to each other.
  return std::string("<") + element + " token=\"" + PTZ_NODE_TOKEN +
         "\" FixedHomePosition=\"false\" GeoMove=\"false\"><tt:Name>" + PTZ_NODE_TOKEN +
         "</tt:Name><tt:SupportedPTZSpaces>" + supported_spaces_xml(limits, c.backend.has_video()) +
         "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>" +
         std::to_string(limits.max_presets) +
         "</tt:MaximumNumberOfPresets><tt:HomeSupported>true</tt:HomeSupported></" + element + ">";
}

outcome get_service_capabilities(const call &)
{
  return answer("<tptz:GetServiceCapabilitiesResponse>" +
                ptz_service_capabilities("tptz:Capabilities") +
                "</tptz:GetServiceCapabilitiesResponse>");
}

outcome get_nodes(const call &c)
{
  return answer("<tptz:GetNodesResponse>" + node_xml(c, "tptz:PTZNode") +
                "</tptz:GetNodesResponse>");
}

outcome get_node(const call &c)
{
  if (request_text(c, "NodeToken") != PTZ_NODE_TOKEN)
    return invalid_arg("NoEntity", "No such PTZ node on the device");
  return answer("<tptz:GetNodeResponse>" + node_xml(c, "tptz:PTZNode") + "</tptz:GetNodeResponse>");
}

outcome get_configurations(const call &c)
{
  return answer("<tptz:GetConfigurationsResponse>" +
                ptz_configuration_xml(c, "tptz:PTZConfiguration") +
                "</tptz:GetConfigurationsResponse>");
}

outcome get_configuration(const call &c)
{
  // This request calls its token PTZConfigurationToken, while GetConfigurationOptions calls it
  // ConfigurationToken. The two lookups are not interchangeable: with the wrong name the text is
  // empty and every request is refused.
  if (request_text(c, "PTZConfigurationToken") != PTZ_CONFIGURATION_TOKEN)
    return invalid_arg("NoConfig", "The requested configuration does not exist");
  return answer("<tptz:GetConfigurationResponse>" +
                ptz_configuration_xml(c, "tptz:PTZConfiguration") +
                "</tptz:GetConfigurationResponse>");
}

outcome get_configuration_options(const call &c)
{
  if (request_text(c, "ConfigurationToken") != PTZ_CONFIGURATION_TOKEN)
    return invalid_arg("NoConfig", "The requested configuration does not exist");
  // The timeout range is fixed text that mirrors CONTINUOUS_TIMEOUT_MIN_S and
  // CONTINUOUS_TIMEOUT_MAX_S (1 and 600 seconds). Change them together, or clients are told a
  // range other than the one those constants state.
  return answer("<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions>"
                "<tt:Spaces>" +
                supported_spaces_xml(c.backend.limits(), c.backend.has_video()) +
                "</tt:Spaces><tt:PTZTimeout><tt:Min>PT1S</tt:Min><tt:Max>PT600S</tt:Max>"
                "</tt:PTZTimeout></tptz:PTZConfigurationOptions>"
                "</tptz:GetConfigurationOptionsResponse>");
}

// The backend renders a complete tt:PTZStatus element, but the response needs the same content
// under the name tptz:PTZStatus. The outer tags are therefore cut off and new ones written around
// what lies between them.
outcome get_status(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  std::string error;
  // g_autofree releases the fragment on every return. The views below point into it, so what is
  // kept must be copied into `body` before the function ends.
  g_autofree char *fragment =
      c.backend.render_status(STATUS_PANTILT_SPACE, STATUS_ZOOM_SPACE, &error);
  static constexpr std::string_view OPEN = "<tt:PTZStatus>", CLOSE = "</tt:PTZStatus>";
  // A string_view must not be built from a null pointer, so a missing fragment becomes an empty
  // view and the searches below stay valid.
  const std::string_view text = fragment ? std::string_view(fragment) : std::string_view();
  // Searching from the end finds the outer closing tag and tolerates anything after it, such as a
  // final newline.
  const std::size_t close = text.rfind(CLOSE);
  // The opening tag must stand at the very start, without attributes or leading white space. Since
  // the text then begins with OPEN, a closing tag can only be found behind it, and the length
  // computed below cannot go negative.
  if (!fragment || text.substr(0, OPEN.size()) != OPEN || close == std::string_view::npos)
    return fail(receiver_fault("Action", "NoStatus", "No PTZ status is available"));
  std::string body = "<tptz:GetStatusResponse><tptz:PTZStatus xmlns:tt=\"";
  body += TT_NS;
  body += "\">";
  // For "<tt:PTZStatus>A</tt:PTZStatus>", OPEN is 14 characters long and `close` is 15, so one
  // character, "A", is copied.
  body += text.substr(OPEN.size(), close - OPEN.size());
  body += "</tptz:PTZStatus></tptz:GetStatusResponse>";
  return answer(body);
}

} // namespace

// Pan is given the full -1 to 1, while the tilt limits come from the head: -45 and 90 degrees are
// written as -0.25 and 0.5. The default timeout, PT10S, is fixed text and has to agree with
// CONTINUOUS_TIMEOUT_DEFAULT_S. As in node_xml(), `element` is used verbatim for both tags.
std::string ptz_configuration_xml(const call &c, const char *element)
{
  const head_limits limits = c.backend.limits();
  return std::string("<") + element + " token=\"" + PTZ_CONFIGURATION_TOKEN + "\"><tt:Name>" +
         PTZ_CONFIGURATION_TOKEN +
         "</tt:Name><tt:UseCount>1</tt:UseCount>"
         "<tt:NodeToken>" +
         PTZ_NODE_TOKEN +
         "</tt:NodeToken>"
         "<tt:DefaultAbsolutePantTiltPositionSpace>" +
         PT_POSITION_GENERIC +
         "</tt:DefaultAbsolutePantTiltPositionSpace><tt:DefaultAbsoluteZoomPositionSpace>" +
         ZOOM_POSITION_GENERIC +
         "</tt:DefaultAbsoluteZoomPositionSpace><tt:DefaultRelativePanTiltTranslationSpace>" +
         PT_TRANSLATION_GENERIC +
         "</tt:DefaultRelativePanTiltTranslationSpace><tt:DefaultRelativeZoomTranslationSpace>" +
         ZOOM_TRANSLATION_GENERIC +
         "</tt:DefaultRelativeZoomTranslationSpace><tt:DefaultContinuousPanTiltVelocitySpace>" +
         PT_VELOCITY_GENERIC +
         "</tt:DefaultContinuousPanTiltVelocitySpace><tt:DefaultContinuousZoomVelocitySpace>" +
         ZOOM_VELOCITY_GENERIC +
         "</tt:DefaultContinuousZoomVelocitySpace><tt:DefaultPTZSpeed><tt:PanTilt x=\"1\" y=\"1\" "
         "space=\"" +
         PT_SPEED_GENERIC + "\"/><tt:Zoom x=\"1\" space=\"" + ZOOM_SPEED_GENERIC +
         "\"/></tt:DefaultPTZSpeed><tt:DefaultPTZTimeout>PT10S</tt:DefaultPTZTimeout>"
         "<tt:PanTiltLimits><tt:Range><tt:URI>" +
         PT_POSITION_GENERIC +
         "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></"
         "tt:XRange><tt:YRange><tt:Min>" +
         number(generic_of_degrees(limits.tilt_min_deg)) + "</tt:Min><tt:Max>" +
         number(generic_of_degrees(limits.tilt_max_deg)) +
         "</tt:Max></tt:YRange></tt:Range></tt:PanTiltLimits><tt:ZoomLimits><tt:Range><tt:URI>" +
         ZOOM_POSITION_GENERIC +
         "</tt:URI><tt:XRange><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:Range>"
         "</tt:ZoomLimits></" +
         element + ">";
}

// The flags are constants, so no call is needed to build them. The element closes itself;
// `element` therefore appears only once.
std::string ptz_service_capabilities(const char *element)
{
  return std::string("<") + element +
         " EFlip=\"false\" Reverse=\"false\" GetCompatibleConfigurations=\"false\" "
         "MoveStatus=\"true\" StatusPosition=\"true\"/>";
}

// These declarations stand outside the unnamed namespace to give the functions external linkage.
// Inside it they would name separate functions, private to this source file, and the table would
// refer to those.
outcome absolute_move(const call &c);
outcome relative_move(const call &c);
outcome continuous_move(const call &c);
outcome stop(const call &c);
outcome get_presets(const call &c);
outcome set_preset(const call &c);
outcome goto_preset(const call &c);
outcome remove_preset(const call &c);
outcome goto_home_position(const call &c);
outcome set_home_position(const call &c);

namespace {

// An operation is offered only if it has a row here. Names are the local names of the request
// elements, without prefix and case-sensitive. The last field is false in every row, so no PTZ
// operation, not even GetServiceCapabilities, is open to callers without authentication.
constexpr operation OPERATIONS[] = {
    {"GetServiceCapabilities", get_service_capabilities, false},
    {"GetNodes", get_nodes, false},
    {"GetNode", get_node, false},
    {"GetConfigurations", get_configurations, false},
    {"GetConfiguration", get_configuration, false},
    {"GetConfigurationOptions", get_configuration_options, false},
    {"GetStatus", get_status, false},
    {"AbsoluteMove", absolute_move, false},
    {"RelativeMove", relative_move, false},
    {"ContinuousMove", continuous_move, false},
    {"Stop", stop, false},
    {"GetPresets", get_presets, false},
    {"SetPreset", set_preset, false},
    {"GotoPreset", goto_preset, false},
    {"RemovePreset", remove_preset, false},
    {"GotoHomePosition", goto_home_position, false},
    {"SetHomePosition", set_home_position, false},
};

} // namespace

// `name` must not be null, as strcmp() reads it. The pointer returned refers to the static table,
// so it stays valid and must not be freed.
const operation *ptz_operation(const char *name)
{
  for (const operation &op : OPERATIONS)
    if (!std::strcmp(op.name, name))
      return &op;
  return nullptr;
}

} // namespace onvif
