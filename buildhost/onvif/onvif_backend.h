/* SPDX-License-Identifier: MIT */
/*
 * What the ONVIF services ask of the camera they serve: the PTZ head (in
 * its own units and terms, the simulated head's: degrees and the integer
 * zoom scale), the library's render
 * of its status, the metadata track's filter and the stream's address.
 * wsptzmd-camera implements it on the simulated head, the library and the
 * RTSP server of the same process; the services' tests implement it with a
 * recording fake.
 *
 * Every call may come from the HTTP server's thread while the head moves;
 * an implementation serialises what it needs to.
 */
#ifndef WSPTZMD_ONVIF_BACKEND_H
#define WSPTZMD_ONVIF_BACKEND_H

#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "wsptzmd.h"

#include "device_state.h"
#include "operation_faults.h"
#include "ptz_head.h"
#include "video_format.h"

/* Where the services' HTTP server answers a GET with the camera's still. */
constexpr const char *SNAPSHOT_PATH = "/onvif/snapshot";
namespace onvif {
class event_hub;
}

/* The head's own terms: where it is, what it can do (the node's spaces
 * and ranges), the speeds of a move and its presets. */
using head_position = wsptzmd_host::ptz_head_position;
using head_limits = wsptzmd_host::ptz_head_limits;
using head_speed = wsptzmd_host::ptz_speed;
using head_preset = wsptzmd_host::ptz_preset;

/* What the head made of a command. */
enum class head_reply {
  done,
  refused,   /* a speed it cannot move at, or a move too slow to plan */
  no_preset, /* the preset named is not (or no longer) there */
};

class onvif_backend {
public:
  virtual ~onvif_backend() = default;

  /* The library's full render (wsptzmd_render_xml) of a fresh sample in
   * the two spaces, a tt:PTZStatus fragment (transfer full: release with
   * g_free); null after writing the reason into *error. */
  virtual char *render_status(const char *pantilt_space_uri, const char *zoom_space_uri,
                              std::string *error) = 0;

  virtual head_position position() = 0;
  virtual head_limits limits() = 0;

  /* Every command takes effect, and shows in render_status, before it
   * returns: a client's next GetStatus sees it.
   *
   * Moves to a target; an unset axis keeps its course. Pan targets are
   * taken the short way round; tilt and zoom are within the limits (the
   * services refuse anything else); the head refuses a speed it cannot
   * move at. */
  virtual head_reply absolute_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                                   std::optional<gint32> zoom, const head_speed &speed) = 0;
  virtual head_reply relative_move(std::optional<double> pan_deg, std::optional<double> tilt_deg,
                                   std::optional<gint32> zoom, const head_speed &speed) = 0;
  /* Velocities as fractions -1..1 of the top speeds; an unset axis keeps
   * its course; timeout_s 0: until stopped. */
  virtual head_reply continuous_move(std::optional<double> pan, std::optional<double> tilt,
                                     std::optional<double> zoom, double timeout_s) = 0;
  virtual void stop(bool pantilt, bool zoom) = 0;

  /* Presets: set (an empty token makes a new one; false when the token is
   * unknown or the head holds max_presets already), go to, remove, list. */
  virtual bool set_preset(const std::string &token, const std::string &name,
                          std::string *token_out) = 0;
  virtual head_reply goto_preset(const std::string &token, const head_speed &speed) = 0;
  virtual bool remove_preset(const std::string &token) = 0;
  virtual std::vector<head_preset> presets() = 0;
  virtual head_reply goto_home(const head_speed &speed) = 0;
  virtual void set_home() = 0;

  /* The metadata track: its filter (a change reaches running sessions at
   * their next document, a full status), and a full status on every
   * session at once (SetSynchronizationPoint). */
  virtual wsptzmd_filter filter() = 0;
  virtual void set_filter(const wsptzmd_filter &filter) = 0;
  virtual void synchronization_point() = 0;

  /* The RTSP URL of the profile's stream, as a client on `host` (the
   * Host header of the request, may be empty) reaches it. */
  virtual std::string stream_uri(const std::string &host) = 0;
  /* Whether the profile's stream carries a video track, and what it is. */
  virtual bool has_video() = 0;
  virtual video_format video() { return video_format(); }

  /* Who the device is, and what clients set on it. */
  virtual device_state &device() = 0;

  /* What a tester planned for the next request of `operation` (a fault
   * instead of its answer, a delay before it), using that plan up; a
   * camera without plans answers every request as it comes. */
  virtual planned_answer planned(const char *operation)
  {
    (void)operation;
    return {};
  }
  /* Stills of the current view: whether the camera takes them, and one
   * as a JPEG into `jpeg` (false when it could not be taken). */
  virtual bool has_snapshot() { return false; }
  virtual bool snapshot(std::string *) { return false; }

  /* The camera's events, for the events service; null: it has none. */
  virtual onvif::event_hub *events() { return nullptr; }

  /* Whether the camera answers WS-Discovery, Resolve and Bye included. */
  virtual bool discoverable() { return false; }
};

#endif
