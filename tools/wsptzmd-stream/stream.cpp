#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/select.h>

#include "report.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;
sigset_t wait_mask; /* the mask in force while the loop waits */

extern "C" void request_stop(int)
{
  stop_requested = 1;
}

/* Waits until the monotonic time `until` (microseconds) or a stop signal.
 * Returns false if a stop was requested. */
bool wait_until(gint64 until)
{
  while (!stop_requested) {
    const gint64 left = until - g_get_monotonic_time();
    if (left <= 0)
      return true;
    struct timespec timeout;
    timeout.tv_sec = static_cast<time_t>(left / G_USEC_PER_SEC);
    timeout.tv_nsec = static_cast<long>(left % G_USEC_PER_SEC) * 1000;
    /* The stop signals are unblocked only inside pselect, atomically, so
     * one that arrives before the wait still ends it at once. */
    if (pselect(0, nullptr, nullptr, nullptr, &timeout, &wait_mask) < 0 && errno != EINTR)
      return true;
  }
  return false;
}

/* stdout, as bare fragments or as one document that is closed on every way
 * out once it has been opened. */
class status_output {
public:
  explicit status_output(bool as_document) : wrap(as_document) {}

  bool write_fragment(const char *xml)
  {
    if (wrap && !opened) {
      opened = true;
      std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<tt:MetadataStream xmlns:tt=\"http://www.onvif.org/ver10/schema\">\n",
                 stdout);
    }
    if (wrap)
      std::fputs("<tt:PTZ>\n", stdout);
    std::fputs(xml, stdout);
    if (wrap)
      std::fputs("</tt:PTZ>\n", stdout);
    return flush();
  }

  bool close()
  {
    if (!opened)
      return true;
    opened = false;
    std::fputs("</tt:MetadataStream>\n", stdout);
    return flush();
  }

private:
  bool flush()
  {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
      return true;
    report("cannot write the status to stdout: %s", g_strerror(errno));
    return false;
  }

  bool wrap;
  bool opened = false;
};

/* Reports a failed library call in one line, with the library's own
 * message when it logged one. */
int call_failed(status_output &out, const char *what, guint32 group)
{
  /* Close the document before the report, so that whatever reads stdout
   * sees a complete one. */
  out.close();
  char *reason = take_library_message();
  if (reason)
    report("cannot %s of group %u: %s", what, group, reason);
  else
    report("cannot %s of group %u in the chosen spaces", what, group);
  g_free(reason);
  return EXIT_RUN_FAILURE;
}

struct free_text {
  char *text = nullptr;
  ~free_text() { g_free(text); }
};

} // namespace

void install_stop_signals()
{
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, &wait_mask);
  sigdelset(&wait_mask, SIGINT);
  sigdelset(&wait_mask, SIGTERM);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int run_stream(const wsptzmd_handle *h, const stream_plan &plan)
{
  const guint32 group = plan.group;
  status_output out(plan.wrap);
  wsptzmd_sample previous, next;

  if (!wsptzmd_sample_state(h, &previous))
    return call_failed(out, "sample the status", group);
  {
    free_text xml;
    if (!wsptzmd_render_xml(h, &previous, &xml.text))
      return call_failed(out, "render the status", group);
    if (!out.write_fragment(xml.text))
      return EXIT_RUN_FAILURE;
  }

  const bool until_scenario_end = plan.device && plan.duration_s <= 0 && plan.samples == 0;
  const gint64 start = g_get_monotonic_time();
  const gint64 end = plan.duration_s > 0
                         ? start + static_cast<gint64>(plan.duration_s * G_USEC_PER_SEC)
                         : G_MAXINT64;
  gint64 due = start;
  gint64 taken = 1;
  bool last = plan.once || (plan.samples > 0 && taken >= plan.samples);

  while (!last && !stop_requested) {
    due += plan.interval_us;
    /* A late sample is not made up for with a burst of samples. */
    due = std::max(due, g_get_monotonic_time());
    if (!wait_until(std::min(due, end)) || due > end)
      break;

    /* Read before the sample: if the scenario was over by then, this
     * sample shows the head at rest and is the last one. */
    if (until_scenario_end && plan.device->scenario_done())
      last = true;
    if (!wsptzmd_sample_state(h, &next))
      return call_failed(out, "sample the status", group);
    gboolean changed = FALSE;
    free_text xml;
    if (!wsptzmd_render_changes_xml(h, &previous, &next, &changed, &xml.text))
      return call_failed(out, "render the changes", group);
    if (changed && !out.write_fragment(xml.text))
      return EXIT_RUN_FAILURE;
    previous = next;
    ++taken;
    if (plan.samples > 0 && taken >= plan.samples)
      last = true;
  }
  return out.close() ? 0 : EXIT_RUN_FAILURE;
}
