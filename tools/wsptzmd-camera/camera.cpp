// SPDX-License-Identifier: MIT
#include "camera.h"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>

#include "camera_backend.h"
#include "credentials_file.h"
#include "listen_options.h"
#include "onvif_server.h"
#include "report.h"
#include "video.h"

using namespace wsptzmd_host;

namespace {

/* The path of the profile's stream. */
constexpr const char *STREAM_MOUNT = "/profile1";

// Lives on run_camera()'s stack while the signal and timeout sources point to it, so they are
// removed before it returns.
struct run_state {
  GMainLoop *loop;
  int stop_signal = 0;
  guint duration = 0; /* the --duration timeout while it runs */
};

// The callback is given only `data`, so the signal's number comes in as the template argument. The
// source stays installed, which leaves run_camera() a valid id to remove.
template <int SIGNAL> gboolean on_stop_signal(gpointer data)
{
  auto *state = static_cast<run_state *>(data);
  state->stop_signal = SIGNAL;
  g_main_loop_quit(state->loop);
  return G_SOURCE_CONTINUE;
}

gboolean on_duration_end(gpointer data)
{
  auto *state = static_cast<run_state *>(data);
  // G_SOURCE_REMOVE ends this source, so the id is cleared to keep run_camera() from removing it
  // again.
  state->duration = 0;
  g_main_loop_quit(state->loop);
  return G_SOURCE_REMOVE;
}

} // namespace

int run_camera(const camera_options &options, const source_settings &source,
               simulated_device &device)
{
  std::vector<credential> users;
  // Without a file `users` stays empty, and the services are announced without authentication.
  if (!options.credentials_file.empty() &&
      !read_credentials_file(options.credentials_file.c_str(), &users))
    return EXIT_USAGE;

  rtsp_service_settings settings;
  settings.address = options.address.text;
  settings.port = options.rtsp_port;
  settings.mount = STREAM_MOUNT;
  settings.credentials_file = options.credentials_file;
  if (options.video == video_kind::h264)
    settings.video_branch = video_branch(source.group, device.head().limits().fov_wide_deg);
  rtsp_service rtsp(settings, source, nullptr);
  // Started before the backend is built, which requires a running service. A status other than 0
  // becomes the exit status.
  if (const int status = rtsp.start())
    return status;

  // Bit 0 is status and bit 1 position, as main() packs them: a filter of 2 gives {false, true}.
  const metadata_filter filter = {(source.filter & 1u) != 0, (source.filter & 2u) != 0};
  camera_backend backend(device.head(), source.group, rtsp, {options.address.text, STREAM_MOUNT},
                         filter, options.video == video_kind::h264);
  GError *error = nullptr;
  onvif_server *services =
      onvif_server_start(&backend, options.address.text.c_str(), options.http_port, users, &error);
  if (!services) {
    report("cannot serve the ONVIF services on %s port %u: %s", options.address.text.c_str(),
           options.http_port, error->message);
    g_error_free(error);
    rtsp.stop();
    return EXIT_RUN_FAILURE;
  }
  // The port is asked of the running services, not taken from the options, so that the URL names
  // the one in use.
  char *device_url =
      g_strdup_printf("http://%s:%u/onvif/device_service", url_host(options.address.text).c_str(),
                      onvif_server_port(services));

  run_state state{g_main_loop_new(nullptr, FALSE)};
  report("serving the ONVIF services on %s%s", device_url,
         users.empty() ? "" : " (WS-Security or HTTP Digest authentication)");
  report("serving the stream of group %u on %s%s%s", source.group, rtsp.url().c_str(),
         options.video == video_kind::h264 ? " (H.264 video and PTZ metadata)" : " (PTZ metadata)",
         rtsp.authenticated() ? " with Digest authentication" : "");
  const guint signals[] = {
      g_unix_signal_add(SIGINT, on_stop_signal<SIGINT>, &state),
      g_unix_signal_add(SIGTERM, on_stop_signal<SIGTERM>, &state),
      g_unix_signal_add(SIGHUP, on_stop_signal<SIGHUP>, &state),
  };
  // Seconds to milliseconds: 2.5 becomes 2500. With 0 the camera runs until a signal.
  if (options.device.duration_s > 0)
    state.duration = g_timeout_add(static_cast<guint>(options.device.duration_s * 1000.0),
                                   on_duration_end, &state);
  /* The two lines on standard output: what a script waits for. */
  std::printf("%s\n%s\n", device_url, rtsp.url().c_str());
  g_free(device_url);
  // Into a pipe, standard output is buffered in full: without the flush a waiting script would see
  // nothing until exit.
  std::fflush(stdout);

  g_main_loop_run(state.loop);

  if (state.stop_signal)
    report("stopping on %s", g_strsignal(state.stop_signal));
  for (guint id : signals)
    g_source_remove(id);
  // Still set only if a signal ended the run before the timeout did.
  if (state.duration)
    g_source_remove(state.duration);
  // The services go first, since their backend calls into `rtsp`.
  onvif_server_free(services);
  rtsp.stop();
  g_main_loop_unref(state.loop);
  return 0;
}
