// SPDX-License-Identifier: MIT
/*
 * wsptzmd-stream: the PTZ status of a camera as an ONVIF metadata stream.
 *
 * The program is a host of the library like the camera's own: it sets up
 * one PTZ group, reports what set-up found, samples the group at the
 * advised interval and prints the full tt:PTZStatus of the first sample,
 * then only what changed. Without the device, the status-cache stand-in
 * holds either a simulated PTZ head or one state loaded from a file.
 */
#include <clocale>
#include <memory>
#include <string>

#include "handle_ptr.h"
#include "library_messages.h"
#include "options.h"
#include "report.h"
#include "simulated_device.h"
#include "state_file.h"
#include "stop_signals.h"
#include "stream.h"

using namespace wsptzmd_host;

namespace {

const char *filter_text(const wsptzmd_filter &filter)
{
  if (filter.status && filter.position)
    return "status and position";
  if (filter.status)
    return "status only";
  if (filter.position)
    return "position only";
  return "none (time only)";
}

const char *yes_no(gboolean flag)
{
  return flag ? "yes" : "no";
}

std::string period_text(const char *what, const fault_period &period)
{
  char from[G_ASCII_DTOSTR_BUF_SIZE], to[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(from, sizeof from, "%g", period.start_s);
  g_ascii_formatd(to, sizeof to, "%g", period.start_s + period.length_s);
  return std::string(what) + " from " + from + " s to " + to + " s";
}

/* The faults, on the simulated camera's clock. */
std::string fault_text(const device_options &options)
{
  std::string text;
  if (options.outage.given())
    text = period_text("status-cache outage", options.outage);
  if (options.pan_status.given())
    text += (text.empty() ? "" : ", ") + period_text("unusable pan status", options.pan_status);
  return text + " (camera clock)";
}

} // namespace

int main(int argc, char **argv)
{
  /* The user's locale for --help and GLib's texts; the status text does not
   * depend on it, nor do the numbers this program reads. */
  std::setlocale(LC_ALL, "");
  g_set_prgname("wsptzmd-stream");
  stream_options stream;
  const int parsed = parse_options(argc, argv, &stream);
  if (parsed != 0)
    return parsed < 0 ? 0 : parsed;
  const device_options &options = stream.device;
  /* Before anything can wait (a state read from a pipe) and before the
   * device's thread starts. */
  install_stop_signals();

  const bool from_state = !options.simulated();
  const bool limited = options.duration_s > 0 || stream.samples > 0;
  std::unique_ptr<simulated_device> device;
  if (from_state) {
    if (!load_state_file(options.state_file.c_str(), options.group))
      return stop_requested() ? 0 : EXIT_RUN_FAILURE;
  } else {
    device = std::make_unique<simulated_device>(options.group, options.speed, options.outage,
                                                options.pan_status);
    device->set_status_lag(options.status_lag_s);
  }

  wsptzmd_handle *raw_handle = nullptr;
  library_message_capture capture;
  if (!wsptzmd_init(&raw_handle, options.group, options.pantilt_space.c_str(),
                    options.zoom_space.c_str(), &options.filter)) {
    g_autofree char *reason = capture.take();
    /* The library fails silently only for a space it does not recognise. */
    if (!reason) {
      report("%s", unrecognised_spaces(options).c_str());
      return EXIT_USAGE;
    }
    report("cannot set up group %u: %s", options.group, reason);
    return EXIT_RUN_FAILURE;
  }
  const handle_ptr h(raw_handle);

  gboolean pantilt_supported = FALSE, zoom_supported = FALSE;
  wsptzmd_get_support(h.get(), &pantilt_supported, &zoom_supported);
  const gint32 advised_ms = wsptzmd_get_sampling_interval(h.get());

  stream_plan plan;
  plan.group = options.group;
  plan.duration_s = options.duration_s;
  plan.samples = stream.samples;
  plan.once = from_state && !limited;
  plan.wrap = stream.wrap;
  plan.stop_on_fault = stream.stop_on_fault;
  plan.device = device.get();
  /* --speed compresses the device's clock, and the advised interval with
   * it, so that the host keeps sampling as often as the device updates;
   * --interval is wall clock time. */
  plan.interval_us = sampling_interval_us(options, advised_ms);
  if (plan.interval_us == 0 && !plan.once) {
    report("group %u reports no update rate, so there is no advised interval: give --interval MS",
           options.group);
    return EXIT_USAGE;
  }

  if (from_state)
    report("group: %u (status-cache group PTZ_POSITION_IS%u, state from %s)", options.group,
           options.group,
           options.state_file == "-" ? "standard input"
                                     : escape_input(options.state_file.c_str(), 200).c_str());
  else
    report("group: %u (status-cache group PTZ_POSITION_IS%u, simulated camera)", options.group,
           options.group);
  /* The library ignores what follows white space after a space's name; the
   * report shows it, but on this line. */
  report("spaces: pan-tilt %s, zoom %s", escape_input(options.pantilt_space.c_str(), 300).c_str(),
         escape_input(options.zoom_space.c_str(), 300).c_str());
  report("filter: %s", filter_text(options.filter));
  report("support: pan-tilt status %s, zoom status %s", yes_no(pantilt_supported),
         yes_no(zoom_supported));
  g_autofree char *advised = advised_ms > 0 ? g_strdup_printf("%d ms advised", advised_ms)
                                            : g_strdup("none advised (no update rate)");
  if (plan.once)
    report("sampling interval: %s; one sample", advised);
  else if (options.interval_ms > 0)
    report("sampling interval: %s; sampling every %" G_GINT64_FORMAT " ms (--interval)", advised,
           options.interval_ms);
  else {
    /* Numbers as the options take them, whatever the locale. */
    char every[G_ASCII_DTOSTR_BUF_SIZE], speed[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(every, sizeof every, "%g", static_cast<double>(plan.interval_us) / 1000.0);
    g_ascii_formatd(speed, sizeof speed, "%g", options.speed);
    report("sampling interval: %s; sampling every %s ms (speed %s)", advised, every, speed);
  }
  if (options.outage.given() || options.pan_status.given())
    report("simulated faults: %s", fault_text(options).c_str());

  if (device)
    device->start();
  const int result = run_stream(h.get(), plan);
  if (device)
    device->stop();
  if (result == READER_GONE)
    die_of_sigpipe();
  return result;
}
