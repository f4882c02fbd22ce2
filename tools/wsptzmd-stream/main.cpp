/*
 * wsptzmd-stream: the PTZ status of a camera as an ONVIF metadata stream.
 *
 * The program is a host of the library like the camera's own: it sets up
 * one PTZ group, reports what set-up found, samples the group at the
 * advised interval and prints the full tt:PTZStatus of the first sample,
 * then only what changed. Without the device, the status-cache stand-in
 * holds either a simulated PTZ head or one state loaded from a file.
 */
#include <algorithm>
#include <clocale>
#include <cmath>
#include <memory>

#include "options.h"
#include "report.h"
#include "simulated_device.h"
#include "state_file.h"
#include "stream.h"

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

struct free_handle {
  void operator()(wsptzmd_handle *h) const { wsptzmd_free(h); }
};

} // namespace

int main(int argc, char **argv)
{
  /* The user's locale for --help and GLib's texts; the status text does not
   * depend on it, nor do the numbers this program reads. */
  std::setlocale(LC_ALL, "");
  g_set_prgname("wsptzmd-stream");
  stream_options options;
  const int parsed = parse_options(argc, argv, &options);
  if (parsed != 0)
    return parsed < 0 ? 0 : parsed;
  capture_library_messages();

  const bool from_state = !options.state_file.empty();
  const bool limited = options.duration_s > 0 || options.samples > 0;
  std::unique_ptr<simulated_device> device;
  if (from_state) {
    if (!load_state_file(options.state_file.c_str(), options.group))
      return EXIT_RUN_FAILURE;
  } else {
    device = std::make_unique<simulated_device>(options.group, options.speed);
  }

  wsptzmd_handle *raw_handle = nullptr;
  if (!wsptzmd_init(&raw_handle, options.group, options.pantilt_space.c_str(),
                    options.zoom_space.c_str(), &options.filter)) {
    char *reason = take_library_message();
    /* The library fails silently only for a space it does not recognise. */
    if (!reason) {
      report("the library does not recognise the space URIs");
      return EXIT_USAGE;
    }
    report("cannot set up group %u: %s", options.group, reason);
    g_free(reason);
    return EXIT_RUN_FAILURE;
  }
  std::unique_ptr<wsptzmd_handle, free_handle> h(raw_handle);

  gboolean pantilt_supported = FALSE, zoom_supported = FALSE;
  wsptzmd_get_support(h.get(), &pantilt_supported, &zoom_supported);
  const gint32 advised_ms = wsptzmd_get_sampling_interval(h.get());

  stream_plan plan;
  plan.group = options.group;
  plan.duration_s = options.duration_s;
  plan.samples = options.samples;
  plan.once = from_state && !limited;
  plan.wrap = options.wrap;
  plan.device = device.get();
  /* --speed compresses the device's clock, and the advised interval with
   * it, so that a faster run still sees every update; --interval is wall
   * clock time. */
  if (options.interval_ms > 0)
    plan.interval_us = options.interval_ms * 1000;
  else if (advised_ms > 0)
    plan.interval_us = std::max<gint64>(1, std::llround(advised_ms * 1000.0 / options.speed));
  else if (!plan.once) {
    report("group %u reports no update rate, so there is no advised interval: give --interval MS",
           options.group);
    return EXIT_USAGE;
  }

  if (from_state)
    report("group: %u (status-cache group PTZ_POSITION_IS%u, state from %s)", options.group,
           options.group, options.state_file.c_str());
  else
    report("group: %u (status-cache group PTZ_POSITION_IS%u, simulated camera)", options.group,
           options.group);
  report("spaces: pan-tilt %s, zoom %s", options.pantilt_space.c_str(), options.zoom_space.c_str());
  report("filter: %s", filter_text(options.filter));
  report("support: pan-tilt status %s, zoom status %s", yes_no(pantilt_supported),
         yes_no(zoom_supported));
  char *advised = advised_ms > 0 ? g_strdup_printf("%d ms advised", advised_ms)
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
  g_free(advised);

  install_stop_signals();
  if (device)
    device->start();
  const int result = run_stream(h.get(), plan);
  if (device)
    device->stop();
  return result;
}
