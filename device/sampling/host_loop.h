/* SPDX-License-Identifier: MIT */
/*
 * The sampling loop that every host shares: wsptzmd-stream, the GStreamer
 * source element and the RTSP server. It samples a group, delivers the full
 * status first and then only changes, and applies one fault policy. What
 * differs between hosts is only where a document goes (the host_sink) and
 * which clock decides when step() is called.
 *
 * Fault policy: a failed wsptzmd_sample_state, or a renderer that refuses
 * a sample, yields no document for that sample and the loop goes on. The
 * sink hears once when a fault begins (with the library's own message when
 * it logged one) and once when it ends (how long it lasted, how many
 * samples were skipped), never once per sample. The first document after a
 * fault is a full status, so that a reader never keeps stale positions.
 */
#ifndef WSPTZMD_HOST_HOST_LOOP_H
#define WSPTZMD_HOST_HOST_LOOP_H

#include <atomic>

#include "wsptzmd.h"

namespace wsptzmd_host {

/* GTimeVal is the library's sample time; keep a host's -Werror build clean
 * of GLib's deprecation of it. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

/* Where a host's documents and fault reports go. */
class host_sink {
public:
  virtual ~host_sink() = default;

  /* One tt:PTZStatus fragment as the library wrote it; `full` tells a full
   * status from a change document; `time` is the sample's time. Returns
   * false when the output failed for good: the loop then stops. */
  virtual bool deliver(const char *fragment, bool full, const GTimeVal &time) = 0;

  /* A fault began; `reason` is one line, without the program name. */
  virtual void fault_began(const char *reason) = 0;

  /* The fault that began last is over: it lasted `lasted_us` microseconds
   * of the monotonic clock and `skipped` samples yielded no document. */
  virtual void fault_ended(gint64 lasted_us, guint64 skipped) = 0;
};

G_GNUC_END_IGNORE_DEPRECATIONS

class host_sampler {
public:
  /* `h` stays the caller's and must outlive the sampler. */
  host_sampler(const wsptzmd_handle *h, guint32 group);

  enum class step_result {
    document,      /* a document was delivered */
    nothing,       /* nothing the filter asks for changed */
    fault,         /* the sample yielded no document (a fault is on) */
    output_failed, /* the sink refused the document */
  };

  /* Takes one sample and hands what it yields to the sink. Call it from
   * one thread at a time, at the host's interval. */
  step_result step(host_sink &sink);

  /* Makes the next document a full status (a reader joined, a key unit
   * was asked for, a refresh is due). Safe from any thread. */
  void request_full_status() { full_wanted.store(true, std::memory_order_relaxed); }

  bool in_fault() const { return fault_on; }

  /* Samples that yielded no document in the fault in progress. */
  guint64 skipped_in_fault() const { return fault_skipped; }

private:
  step_result fault(host_sink &sink, const char *reason);
  char *render_failure(const wsptzmd_sample &next, const char *message) const;

  const wsptzmd_handle *handle;
  gboolean pantilt_supported = FALSE;
  gboolean zoom_supported = FALSE;
  guint32 group;
  wsptzmd_sample previous{};
  bool have_previous = false;
  std::atomic<bool> full_wanted{true};
  bool fault_on = false;
  gint64 fault_start_us = 0;
  guint64 fault_skipped = 0;
};

} // namespace wsptzmd_host

#endif
