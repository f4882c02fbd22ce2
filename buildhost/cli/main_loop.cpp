// SPDX-License-Identifier: MIT
#include "main_loop.h"

#include <csignal>

#include <glib-unix.h>

#include "report.h"

namespace wsptzmd_host {

namespace {

// Runs a GLib main loop until a signal or the timeout quits it, then removes the sources it added.
// The callbacks share one run_state on the stack of run_until_stopped, so no source may outlive
// that call. What they record in it decides the final report and the cleanup.
struct run_state {
  GMainLoop *loop;
  int stop_signal = 0;
  guint duration = 0; /* the duration's timeout while it runs */
};

template <int SIGNAL> gboolean on_stop_signal(gpointer data)
{
  auto *state = static_cast<run_state *>(data);
  state->stop_signal = SIGNAL;
  g_main_loop_quit(state->loop);
  // The source stays attached, so the cleanup after the loop can remove it by its id.
  return G_SOURCE_CONTINUE;
}

gboolean on_duration_end(gpointer data)
{
  auto *state = static_cast<run_state *>(data);
  // Returning G_SOURCE_REMOVE destroys this source, so the id is cleared to keep the cleanup from
  // removing it again.
  state->duration = 0;
  g_main_loop_quit(state->loop);
  return G_SOURCE_REMOVE;
}

} // namespace

void run_until_stopped(double duration_s, const std::function<void()> &ready)
{
  run_state state{g_main_loop_new(nullptr, FALSE)};
  const guint signals[] = {
      g_unix_signal_add(SIGINT, on_stop_signal<SIGINT>, &state),
      g_unix_signal_add(SIGTERM, on_stop_signal<SIGTERM>, &state),
      g_unix_signal_add(SIGHUP, on_stop_signal<SIGHUP>, &state),
  };
  if (duration_s > 0)
    state.duration =
        g_timeout_add(static_cast<guint>(duration_s * 1000.0), on_duration_end, &state);
  if (ready)
    ready();

  g_main_loop_run(state.loop);

  if (state.stop_signal)
    report("stopping on %s", g_strsignal(state.stop_signal));
  for (guint id : signals)
    g_source_remove(id);
  if (state.duration)
    g_source_remove(state.duration);
  g_main_loop_unref(state.loop);
}

} // namespace wsptzmd_host
