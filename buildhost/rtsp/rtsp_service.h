/* SPDX-License-Identifier: MIT */
/*
 * The RTSP service of the PTZ metadata track, shared by the programs that
 * serve it (wsptzmd-rtsp, and the simulated ONVIF camera beside its video):
 * one shared media per mount, built from a launch description of the
 * source and the payloader (and, if asked, a video branch before them),
 * whose properties are set when the media is configured; Digest
 * authentication from a credentials file. It runs on the GLib main
 * context of the thread that starts it; the caller runs the loop.
 */
#ifndef WSPTZMD_RTSP_SERVICE_H
#define WSPTZMD_RTSP_SERVICE_H

#include <string>

#include <gst/rtsp-server/rtsp-server.h>

#include "device_options.h"

namespace wsptzmd_host {
class simulated_device;
}

/* What the source element is told. */
struct source_settings {
  guint group = 1;
  std::string pantilt_space, zoom_space; /* full URIs */
  wsptzmd_filter filter = {FALSE, FALSE};
  guint interval_ms = 0; /* 0: the interval the device advises */
  guint refresh_s = 0;
};

struct rtsp_service_settings {
  std::string address = "127.0.0.1"; /* numeric */
  guint port = 0;                    /* 0: a free port */
  std::string mount = "/ptz";
  std::string credentials_file; /* empty: no authentication */
  /* A launch-description fragment of a video branch that ends in an RTP
   * payloader named pay0 (empty: the metadata track alone). No outside
   * text may go into it. */
  std::string video_branch;
};

/* The source's settings for the device options: sets the group up once,
 * so that a group that cannot be served is reported at start rather than
 * to the first client, and takes the sampling interval from --interval or
 * the device's advice (divided by --speed). Returns 0, or the exit status
 * after reporting the problem in one line. */
int metadata_source_for(const wsptzmd_host::device_options &device, source_settings *source);

/* Registers the elements of the metadata track in this process. Returns
 * false after reporting the problem. */
bool register_metadata_elements();

class rtsp_listener;

class rtsp_service {
public:
  /* `device` (may be null) starts playing when the first client's stream
   * is set up. Both must outlive the service. */
  rtsp_service(const rtsp_service_settings &settings, const source_settings &source,
               wsptzmd_host::simulated_device *device);
  ~rtsp_service();
  rtsp_service(const rtsp_service &) = delete;
  rtsp_service &operator=(const rtsp_service &) = delete;

  /* Reads the credentials and starts listening. Returns 0, or the exit
   * status after reporting the problem in one line. */
  int start();

  /* The port it listens on and the stream's URL, once started. */
  guint port() const { return bound_port; }
  std::string url() const;
  bool authenticated() const { return auth != nullptr; }

  /* A full status on every playing session at once. Safe from any
   * thread: the medias are kept under a lock. */
  void request_full_status();

  /* The source's filter (WsptzmdFilterFlags) for the running stream, at
   * its next document, and for every later one. Safe from any thread,
   * under the same lock. */
  void set_filter(const wsptzmd_filter &filter);

  /* Closes every client and ends every session, which stops the stream,
   * and stops listening. */
  void stop();

  /* For the media-configure handler. */
  struct state;

private:
  rtsp_service_settings settings;
  state *shared;
  GstRTSPServer *server = nullptr;
  GstRTSPAuth *auth = nullptr;
  rtsp_listener *listener = nullptr;
  GSource *session_expiry = nullptr; /* removes the sessions that timed out */
  guint bound_port = 0;
};

#endif
