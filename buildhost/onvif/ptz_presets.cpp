// SPDX-License-Identifier: MIT
/* The PTZ service's presets and home position. */
#include "ptz_request.h"
#include "ptz_spaces.h"
#include "services.h"
#include "xml_text.h"

namespace onvif {

// Lists, stores, recalls and removes presets, and handles the home position. The handlers keep no
// state of their own: presets live in the backend, and each handler checks the profile before
// using it. Storing a preset also checks the name's form and its clash with other presets, while
// recalling and removing leave an unknown token for the backend to refuse.
bool preset_name_fits(const std::string &name)
{
  if (name.size() > PRESET_NAME_MAX_BYTES || !g_utf8_validate(name.data(), name.size(), nullptr))
    return false;
  // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
  // there, and so be refused as control characters.
  for (const char ch : name)
    if (static_cast<unsigned char>(ch) < 0x20)
      return false;
  return true;
}

namespace {

// Writes the stored pose in the generic spaces. A zoom of 250 with a zoom_max of 1000 is written
// as 0.25; a zoom_max of 0 gives 0 instead of a division by zero. Token and name are escaped
// because they may hold characters that XML reserves.
std::string preset_xml(const head_limits &limits, const head_preset &p)
{
  return "<tptz:Preset token=\"" + xml_escape(p.token) + "\"><tt:Name>" + xml_escape(p.name) +
         "</tt:Name><tt:PTZPosition><tt:PanTilt x=\"" + number(generic_of_degrees(p.pose.pan_deg)) +
         "\" y=\"" + number(generic_of_degrees(p.pose.tilt_deg)) + "\" space=\"" +
         PT_POSITION_GENERIC + "\"/><tt:Zoom x=\"" +
         number(limits.zoom_max > 0 ? static_cast<double>(p.pose.zoom) / limits.zoom_max : 0) +
         "\" space=\"" + ZOOM_POSITION_GENERIC + "\"/></tt:PTZPosition></tptz:Preset>";
}

} // namespace

outcome get_presets(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  const head_limits limits = c.backend.limits();
  std::string body = "<tptz:GetPresetsResponse>";
  for (const head_preset &p : c.backend.presets())
    body += preset_xml(limits, p);
  return answer(body + "</tptz:GetPresetsResponse>");
}

// Creates a preset when the token is empty, and otherwise overwrites the one it names.
outcome set_preset(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  const std::string name = request_text(c, "PresetName");
  const std::string token = request_text(c, "PresetToken");
  if (!preset_name_fits(name))
    return invalid_arg("InvalidPresetName", "The preset name is too long or not text");
  const std::vector<head_preset> presets = c.backend.presets();
  bool token_known = false;
  for (const head_preset &p : presets) {
    token_known = token_known || p.token == token;
    // A preset may keep its own name when it is overwritten, and empty names may repeat. This
    // check returns from inside the loop, so a taken name is reported ahead of an unknown token.
    if (!name.empty() && p.name == name && p.token != token)
      return invalid_arg("PresetExist", "A preset of that name exists");
  }
  if (!token.empty() && !token_known)
    return invalid_arg("NoToken", "No such preset");
  std::string made;
  // The backend can still refuse after the checks above. Without a token that is reported as a
  // full list, with one as a missing preset.
  if (!c.backend.set_preset(token, name, &made)) {
    if (token.empty())
      return fail(receiver_fault("Action", "TooManyPresets", "The preset list is full"));
    return invalid_arg("NoToken", "No such preset");
  }
  return answer("<tptz:SetPresetResponse><tptz:PresetToken>" + xml_escape(made) +
                "</tptz:PresetToken></tptz:SetPresetResponse>");
}

outcome goto_preset(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  head_speed speed;
  if (auto fault = read_speed(c, &speed))
    return *fault;
  const std::string token = request_text(c, "PresetToken");
  if (auto fault = head_refusal(c.backend.goto_preset(token, speed)))
    return *fault;
  return answer("<tptz:GotoPresetResponse/>");
}

outcome remove_preset(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  const std::string token = request_text(c, "PresetToken");
  if (!c.backend.remove_preset(token))
    return invalid_arg("NoToken", "No such preset");
  return answer("<tptz:RemovePresetResponse/>");
}

outcome goto_home_position(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  head_speed speed;
  if (auto fault = read_speed(c, &speed))
    return *fault;
  if (auto fault = head_refusal(c.backend.goto_home(speed)))
    return *fault;
  return answer("<tptz:GotoHomePositionResponse/>");
}

outcome set_home_position(const call &c)
{
  if (auto fault = check_profile(c))
    return *fault;
  c.backend.set_home();
  return answer("<tptz:SetHomePositionResponse/>");
}

} // namespace onvif
