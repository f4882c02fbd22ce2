// SPDX-License-Identifier: MIT
/* The head's presets and its home position. */
#include "ptz_head.h"

#include <algorithm>
#include <cmath>

namespace wsptzmd_host {

// Stores and recalls positions: presets in a vector in the order they were made, plus one home
// pose, both under the head's mutex. The _locked helpers expect the caller to hold that mutex and
// hand back an iterator or pointer into the vector, good only until the vector next changes. A
// recall first copies the pose out through a getter that locks and unlocks, then goes through
// absolute_move() like any other command, so the plain std::mutex is not held across that call.
std::vector<ptz_preset>::iterator ptz_head::find_preset_locked(const std::string &token)
{
  return std::find_if(preset_list.begin(), preset_list.end(),
                      [&](const ptz_preset &p) { return p.token == token; });
}

ptz_preset *ptz_head::new_preset_locked()
{
  // The limit is checked before a number is drawn, so a refused preset uses none up. Numbers are
  // not handed back on removal: after preset_1 and preset_2, removing preset_2 makes the next one
  // preset_3. The pose is still all zero here, and the caller fills it in before unlocking.
  if (preset_list.size() >= figures.max_presets)
    return nullptr;
  ptz_preset made;
  made.token = "preset_" + std::to_string(next_preset++);
  made.name = made.token;
  preset_list.push_back(made);
  return &preset_list.back();
}

bool ptz_head::set_preset(const std::string &token, const std::string &name, std::string *token_out)
{
  std::lock_guard<std::mutex> guard(lock);
  ptz_preset *preset = nullptr;
  if (token.empty()) {
    preset = new_preset_locked();
    if (!preset)
      return false;
  } else {
    const auto found = find_preset_locked(token);
    if (found == preset_list.end())
      return false;
    preset = &*found;
  }
  if (!name.empty())
    preset->name = name;
  preset->pose = pose_locked();
  if (token_out)
    *token_out = preset->token;
  return true;
}

bool ptz_head::add_preset(const std::string &name, const ptz_pose &pose, std::string *token_out)
{
  std::lock_guard<std::mutex> guard(lock);
  ptz_preset *preset = new_preset_locked();
  if (!preset)
    return false;
  if (!name.empty())
    preset->name = name;
  // Folds the pan to the nearest equivalent angle: 210 becomes -30, and 180 stays 180.
  preset->pose.pan_deg = std::remainder(pose.pan_deg, 360.0);
  preset->pose.tilt_deg = std::clamp(pose.tilt_deg, figures.tilt_min_deg, figures.tilt_max_deg);
  preset->pose.zoom = std::clamp<gint32>(pose.zoom, 0, figures.zoom_max);
  if (token_out)
    *token_out = preset->token;
  return true;
}

std::optional<ptz_pose> ptz_head::preset_pose(const std::string &token) const
{
  std::lock_guard<std::mutex> guard(lock);
  for (const ptz_preset &p : preset_list)
    if (p.token == token)
      return p.pose;
  return std::nullopt;
}

bool ptz_head::goto_preset(const std::string &token, const ptz_speed &speed)
{
  // This is a copy, so removing the preset before the move starts does no harm.
  const std::optional<ptz_pose> pose = preset_pose(token);
  if (!pose)
    return false;
  return absolute_move(pose->pan_deg, pose->tilt_deg, pose->zoom, speed);
}

bool ptz_head::remove_preset(const std::string &token)
{
  std::lock_guard<std::mutex> guard(lock);
  const auto found = find_preset_locked(token);
  if (found == preset_list.end())
    return false;
  preset_list.erase(found);
  return true;
}

std::vector<ptz_preset> ptz_head::presets() const
{
  std::lock_guard<std::mutex> guard(lock);
  return preset_list;
}

void ptz_head::set_home()
{
  std::lock_guard<std::mutex> guard(lock);
  home_pose = pose_locked();
}

bool ptz_head::goto_home(const ptz_speed &speed)
{
  const ptz_pose pose = home();
  return absolute_move(pose.pan_deg, pose.tilt_deg, pose.zoom, speed);
}

ptz_pose ptz_head::home() const
{
  std::lock_guard<std::mutex> guard(lock);
  return home_pose;
}

} // namespace wsptzmd_host
