/* SPDX-License-Identifier: MIT */
/*
 * The RTSP service of the PTZ metadata track, shared by the programs that
 * serve it (wsptzmd-rtsp, and the simulated ONVIF camera beside its video):
 * one shared media per mount from the helper's factory (wsptzmd-rtsp.h),
 * built from a launch description of the source and the payloader (and,
 * if asked, a video branch before them), whose properties are set when
 * the media is configured; Digest authentication from a credentials file;
 * every client read through the relay. It runs on the GLib main context
 * of the thread that starts it; the caller runs the loop.
 */
#ifndef WSPTZMD_RTSP_SERVICE_H
#define WSPTZMD_RTSP_SERVICE_H

#include <functional>
#include <memory>
#include <string>

#include <gst/rtsp-server/rtsp-server.h>

#include "source_settings.h"

struct rtsp_service_settings {
  std::string address = "127.0.0.1"; /* numeric */
  guint port = 0;                    /* 0: a free port */
  std::string mount = "/ptz";
  std::string credentials_file; /* empty: no authentication */
  /* A launch-description fragment of a video branch that ends in an RTP
   * payloader named pay0 (empty: the metadata track alone). No outside
   * text may go into it. */
  std::string video_branch;
  /* Called once, when the first client's stream is set up (empty: none):
   * a simulated head that starts its move then is seen whole by the first
   * client. It runs on a client's thread. */
  std::function<void()> start_simulation;
};

class rtsp_listener;

class rtsp_service {
public:
  rtsp_service(const rtsp_service_settings &settings, const source_settings &source);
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

  /* The source's filter for the running stream, at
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
  std::unique_ptr<state> shared;
  GstRTSPServer *server = nullptr;
  GstRTSPAuth *auth = nullptr;
  std::unique_ptr<rtsp_listener> listener;
  GSource *session_expiry = nullptr; /* removes the sessions that timed out */
  guint bound_port = 0;
};

#endif
