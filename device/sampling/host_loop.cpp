// SPDX-License-Identifier: MIT
#include "host_loop.h"

#include "library_messages.h"

namespace wsptzmd_host {

host_sampler::host_sampler(const wsptzmd_handle *h, guint32 group_number)
    : handle(h), group(group_number)
{
  // Read once for render_failure, which must not blame an axis whose status the device does not
  // support.
  wsptzmd_get_support(h, &pantilt_supported, &zoom_supported);
}

host_sampler::step_result host_sampler::step(host_sink &sink)
{
  /* A request that comes in while this sample is taken applies to the
   * next one. */
  const bool asked = full_wanted.exchange(false, std::memory_order_relaxed);
  // A request taken above is not lost when this sample fails: the fault then stays on and forces a
  // full status until one renders.
  const bool full = asked || !have_previous || fault_on;

  wsptzmd_sample next;
  g_autofree char *xml = nullptr;
  // Stays TRUE for a full status, since wsptzmd_render_xml does not report changes, so a full
  // status always gets past the check before delivery.
  gboolean changed = TRUE;
  g_autofree char *reason = nullptr;
  {
    /* Only the library's calls: what the sink logs is the sink's. */
    library_message_capture capture;
    if (!wsptzmd_sample_state(handle, &next)) {
      g_autofree char *message = capture.take();
      reason = g_strdup_printf("cannot sample the status of group %u: %s", group,
                               message ? message : "the status cache refused the read");
    } else if (!(full ? wsptzmd_render_xml(handle, &next, &xml)
                      : wsptzmd_render_changes_xml(handle, &previous, &next, &changed, &xml))) {
      g_autofree char *message = capture.take();
      reason = render_failure(next, message);
    }
  }
  // Leaves before `previous` is touched, so it keeps the last sample that rendered.
  if (reason)
    return fault(sink, reason);

  // The sink hears that the fault is over before it gets the full status that ends it.
  if (fault_on) {
    fault_on = false;
    sink.fault_ended(g_get_monotonic_time() - fault_start_us, fault_skipped);
  }
  previous = next;
  have_previous = true;
  if (!changed)
    return step_result::nothing;
  return sink.deliver(xml, full, next.time) ? step_result::document : step_result::output_failed;
}

host_sampler::step_result host_sampler::fault(host_sink &sink, const char *reason)
{
  // Three failed samples in a row call fault_began once and count 1, 2, 3; the next good one
  // passes 3 to fault_ended.
  if (!fault_on) {
    fault_on = true;
    fault_start_us = g_get_monotonic_time();
    fault_skipped = 0;
    sink.fault_began(reason);
  }
  ++fault_skipped;
  return step_result::fault;
}

char *host_sampler::render_failure(const wsptzmd_sample &next, const char *message) const
{
  /* Say in words what the library's precondition text means. */
  const char *cause = nullptr;
  // Pan-tilt is tested first, so when both axes are invalid only pan-tilt is named.
  if (pantilt_supported && next.pantilt_status == PTZ_MOVE_STATUS_INVALID)
    cause = "the device reports an unusable pan-tilt status";
  else if (zoom_supported && next.zoom_status == PTZ_MOVE_STATUS_INVALID)
    cause = "the device reports an unusable zoom status";
  else if (!message)
    cause = "the chosen spaces cannot show it";
  if (cause && message)
    return g_strdup_printf("cannot render the status of group %u: %s (%s)", group, cause, message);
  // One of the two is set here: without a message, the last branch above has given a cause.
  return g_strdup_printf("cannot render the status of group %u: %s", group,
                         cause ? cause : message);
}

} // namespace wsptzmd_host
