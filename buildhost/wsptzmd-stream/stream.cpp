// SPDX-License-Identifier: MIT
#include "stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "host_loop.h"
#include "metadata_stream.h"
#include "report.h"
#include "stop_signals.h"

using namespace wsptzmd_host;

namespace {

/* How long a stopped stream still waits for stdout to take the end of the
 * document: the run ends well within a second of the signal. */
constexpr gint64 CLOSING_WAIT_US = 500 * 1000;

G_GNUC_BEGIN_IGNORE_DEPRECATIONS /* GTimeVal, the library's sample time */

    /*
     * stdout, as bare fragments or as one document that is closed on every way
     * out once it has been opened, as long as the output still takes it. Every
     * write waits for stdout to be writable with the stop signals let through,
     * then writes at most PIPE_BUF bytes, which a pipe that reported room takes
     * without blocking: so a stalled reader never holds up a stop.
     */
    class stdout_sink : public host_sink {
public:
  enum class state { open, stopped, reader_gone, failed };

  stdout_sink(bool as_document, bool stop_at_fault)
      : wrap(as_document), stop_on_fault(stop_at_fault)
  {
  }

  bool deliver(const char *fragment, bool, const GTimeVal &) override
  {
    std::string text;
    if (wrap && !opened) {
      opened = true;
      text = METADATA_STREAM_HEAD;
    }
    if (wrap)
      text += METADATA_PTZ_OPEN;
    text += fragment;
    if (wrap)
      text += METADATA_PTZ_CLOSE;
    return write_all(text);
  }

  void fault_began(const char *reason) override
  {
    if (stop_on_fault)
      fault_reason = reason; /* reported after the document is closed */
    else
      report("fault: %s; samples are skipped until it is over", reason);
  }

  void fault_ended(gint64 lasted_us, guint64 skipped) override
  {
    char seconds[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(seconds, sizeof seconds, "%.1f", static_cast<double>(lasted_us) / 1e6);
    report("fault over after %s s, %" G_GUINT64_FORMAT " sample%s skipped; the full status "
           "follows",
           seconds, skipped, skipped == 1 ? "" : "s");
  }

  const std::string &stop_reason() const { return fault_reason; }
  state output_state() const { return current; }

  /* Ends the document, if one was opened, and a fragment that a stop cut
   * short, as long as the output still takes them: after a stop, for a
   * moment only. */
  void close()
  {
    std::string text = pending;
    pending.clear();
    if (opened)
      text += METADATA_STREAM_TAIL;
    opened = false;
    if (text.empty() || current == state::reader_gone || current == state::failed)
      return;
    if (current == state::open) {
      if (write_all(text) || current != state::stopped)
        return;
      text = pending; /* a stop came while the end was written */
      pending.clear();
    }
    closing = true;
    write_all(text);
  }

private:
  bool write_all(const std::string &text)
  {
    if (current != state::open && !closing)
      return false;
    const gint64 deadline = closing ? g_get_monotonic_time() + CLOSING_WAIT_US : G_MAXINT64;
    std::size_t done = 0;
    while (done < text.size()) {
      const wait_result ready = wait_for(STDOUT_FILENO, POLLOUT, deadline, !closing);
      if (ready == wait_result::stopped) {
        /* What is left of this fragment comes before the document's end. */
        current = state::stopped;
        pending = text.substr(done);
        return false;
      }
      if (ready == wait_result::timed_out) {
        report("stdout took no more within %" G_GINT64_FORMAT " ms of the stop: %s",
               CLOSING_WAIT_US / 1000,
               wrap ? "the document is left unclosed" : "the last fragment is left unfinished");
        return false;
      }
      const std::size_t chunk = std::min<std::size_t>(text.size() - done, PIPE_BUF);
      const ssize_t written =
          write_unless_stopped(STDOUT_FILENO, text.data() + done, chunk, !closing);
      if (written < 0) {
        if (errno == EINTR || errno == EAGAIN)
          continue;
        if (errno == EPIPE) {
          current = state::reader_gone;
        } else {
          current = state::failed;
          report("cannot write the status to stdout: %s", g_strerror(errno));
        }
        return false;
      }
      done += static_cast<std::size_t>(written);
    }
    return true;
  }

  bool wrap;
  bool stop_on_fault;
  bool opened = false;
  bool closing = false;
  state current = state::open;
  std::string pending; /* the rest of a fragment that a stop cut short */
  std::string fault_reason;
};

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace

int run_stream(const wsptzmd_handle *h, const stream_plan &plan)
{
  stdout_sink out(plan.wrap, plan.stop_on_fault || plan.once);
  host_sampler sampler(h, plan.group);

  const bool until_scenario_end = plan.device && plan.duration_s <= 0 && plan.samples == 0;
  const gint64 start = g_get_monotonic_time();
  const gint64 end = plan.duration_s > 0
                         ? start + static_cast<gint64>(plan.duration_s * G_USEC_PER_SEC)
                         : G_MAXINT64;
  gint64 due = start;
  gint64 taken = 0;
  bool last = plan.once;

  for (;;) {
    /* Read before the sample: if the scenario was over by then, this
     * sample shows the head at rest and is the last one. */
    if (until_scenario_end && plan.device->scenario_done())
      last = true;
    const host_sampler::step_result result = sampler.step(out);
    ++taken;
    if (result == host_sampler::step_result::output_failed)
      break;
    /* One sample only: a fault cannot be waited out. */
    if (result == host_sampler::step_result::fault && (plan.stop_on_fault || plan.once)) {
      out.close();
      report("%s", out.stop_reason().c_str());
      return EXIT_RUN_FAILURE;
    }
    if (last || (plan.samples > 0 && taken >= plan.samples) || stop_requested())
      break;

    due += plan.interval_us;
    /* A late sample is not made up for with a burst of samples. */
    due = std::max(due, g_get_monotonic_time());
    if (wait_for(-1, 0, std::min(due, end)) == wait_result::stopped || due > end)
      break;
  }

  if (sampler.in_fault())
    report("the run ended during a fault, %" G_GUINT64_FORMAT " sample%s skipped",
           sampler.skipped_in_fault(), sampler.skipped_in_fault() == 1 ? "" : "s");
  out.close();
  switch (out.output_state()) {
  case stdout_sink::state::reader_gone:
    return READER_GONE;
  case stdout_sink::state::failed:
    return EXIT_RUN_FAILURE;
  default:
    return 0;
  }
}
