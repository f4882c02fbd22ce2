// SPDX-License-Identifier: MIT
#include "server.h"

#include <csignal>
#include <cstdio>

#include <glib-unix.h>

#include "report.h"

using namespace wsptzmd_host;

namespace {

// Shared by run_server and the callbacks below, which run inside its main loop; it lives on
// run_server's stack.
struct run_state {
  GMainLoop *loop;
  int stop_signal = 0;
  guint duration = 0; /* the --duration timeout while it runs */
};

// GLib does not tell the callback which signal arrived, so each signal gets its own instance
// carrying the number.
template <int SIGNAL> gboolean on_stop_signal(gpointer data)
{
  auto *state = static_cast<run_state *>(data);
  state->stop_signal = SIGNAL;
  g_main_loop_quit(state->loop);
  // The source stays installed, so its id is still valid when run_server removes it.
  return G_SOURCE_CONTINUE;
}

gboolean on_duration_end(gpointer data)
{
  auto *state = static_cast<run_state *>(data);
  // Returning G_SOURCE_REMOVE destroys the source; clearing the id first keeps run_server from
  // removing it a second time.
  state->duration = 0;
  g_main_loop_quit(state->loop);
  return G_SOURCE_REMOVE;
}

} // namespace

int run_server(const rtsp_options &options, const source_settings &source, simulated_device *device)
{
  rtsp_service_settings settings;
  settings.address = options.address;
  settings.port = options.port;
  settings.mount = options.mount;
  settings.credentials_file = options.credentials_file;
  rtsp_service service(settings, source, device);
  if (const int status = service.start())
    return status;

  run_state state{g_main_loop_new(nullptr, FALSE)};
  report("serving the PTZ status of group %u on %s%s", source.group, service.url().c_str(),
         service.authenticated() ? " (Digest authentication)" : "");
  const guint signals[] = {
      g_unix_signal_add(SIGINT, on_stop_signal<SIGINT>, &state),
      g_unix_signal_add(SIGTERM, on_stop_signal<SIGTERM>, &state),
      g_unix_signal_add(SIGHUP, on_stop_signal<SIGHUP>, &state),
  };
  if (options.device.duration_s > 0)
    state.duration = g_timeout_add(static_cast<guint>(options.device.duration_s * 1000.0),
                                   on_duration_end, &state);
  /* The one line on standard output: what a script waits for. */
  std::printf("%s\n", service.url().c_str());
  // Standard output is usually fully buffered on a pipe, so without the flush a waiting script
  // would see nothing while the loop runs.
  std::fflush(stdout);

  g_main_loop_run(state.loop);

  if (state.stop_signal)
    report("stopping on %s", g_strsignal(state.stop_signal));
  // The sources point at the local state and must be gone before this function returns.
  for (guint id : signals)
    g_source_remove(id);
  if (state.duration)
    g_source_remove(state.duration);
  service.stop();
  g_main_loop_unref(state.loop);
  return 0;
}
