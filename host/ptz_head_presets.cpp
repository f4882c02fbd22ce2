// SPDX-License-Identifier: MIT
/* The head's presets and its home position. */
#include "ptz_head.h"

#include <algorithm>

// The caller must hold `lock`, and may use the iterator only while holding it, since another
// thread could change preset_list afterwards. An unknown token gives end().
std::vector<ptz_preset>::iterator ptz_head::find_preset_locked(const std::string &token)
{
  return std::find_if(preset_list.begin(), preset_list.end(),
                      [&](const ptz_preset &p) { return p.token == token; });
}

// An empty token makes a new preset, and any other token must name an existing one: an unknown
// token is refused, not created. The limit counts only for new presets, so a full list can still
// be updated.
bool ptz_head::set_preset(const std::string &token, const std::string &name, std::string *token_out)
{
  std::lock_guard<std::mutex> guard(lock);
  ptz_preset *preset = nullptr;
  if (token.empty()) {
    if (preset_list.size() >= figures.max_presets)
      return false;
    ptz_preset made;
    // The counter moves on with each new preset and removal does not turn it back, so a removed
    // preset's token is not handed out again here.
    made.token = "preset_" + std::to_string(next_preset++);
    made.name = made.token;
    preset_list.push_back(made);
    preset = &preset_list.back();
  } else {
    const auto found = find_preset_locked(token);
    if (found == preset_list.end())
      return false;
    preset = &*found;
  }
  if (!name.empty())
    preset->name = name;
  // Both branches end here, so updating an existing preset also moves it to the head's present
  // pose.
  preset->pose = pose_locked();
  if (token_out)
    *token_out = preset->token;
  return true;
}

bool ptz_head::goto_preset(const std::string &token, const ptz_speed &speed)
{
  ptz_pose pose;
  {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = find_preset_locked(token);
    if (found == preset_list.end())
      return false;
    // Copied out so that the move below runs without this lock and does not depend on the preset
    // still being in the list.
    pose = found->pose;
  }
  return absolute_move(pose.pan_deg, pose.tilt_deg, pose.zoom, speed);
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
