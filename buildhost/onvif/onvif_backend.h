/* SPDX-License-Identifier: MIT */
/*
 * What the ONVIF services ask of the camera they serve: the PTZ head (in
 * its own units: degrees and the integer zoom scale), the library's render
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
#include "video_format.h"

/* Where the services' HTTP server answers a GET with the camera's still. */
constexpr const char *SNAPSHOT_PATH = "/onvif/snapshot";
namespace onvif {
class event_hub;
}

/* Where the head is, in its own units. */
struct head_position {
  double pan_deg = 0;  /* normalised to -180..180 */
  double tilt_deg = 0; /* within the head's tilt limits */
  gint32 zoom = 0;     /* the device's zoom scale, 0..9999 */
  double magnification = 1;
  bool pantilt_moving = false;
  bool zoom_moving = false;
};

/* What the head can do, for the node's spaces and ranges. */
struct head_limits {
  double tilt_min_deg = -90, tilt_max_deg = 90;
  double pan_speed_max_deg_s = 90; /* pan-tilt speed 1 (generic space) */
  double tilt_speed_max_deg_s = 90;
  double zoom_speed_max = 5000; /* zoom steps per second at zoom speed 1 */
  gint32 zoom_max = 9999;
  double magnification_max = 20; /* at zoom_max; 1 at zoom 0 */
  double fov_wide_deg = 60;      /* horizontal field of view at magnification 1 */
  double aspect = 16.0 / 9.0;    /* horizontal over vertical field of view */
  guint max_presets = 32;
};

/* Speeds as fractions 0..1 of the head's top speeds; unset: the top speed. */
struct head_speed {
  std::optional<double> pantilt;
  std::optional<double> zoom;
};

struct head_preset {
  std::string token, name;
  double pan_deg = 0, tilt_deg = 0;
  gint32 zoom = 0;
};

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
