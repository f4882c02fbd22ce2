// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstdio>

#include "report.h"

using namespace wsptzmd_host;

// Parses the device options and the stream's own in one GOption context, then goes through the
// outcome in a fixed order: parse error, --version, stray argument, device options, sample count.
// So --version wins over a stray argument or a bad count, but not over an option GOption refuses.
// The caller's struct is first touched by the device step and gets its flags last, so it is
// complete only when 0 is returned.
int parse_options(int argc, char **argv, stream_options *options)
{
  device_option_set device("when the simulated scenario has ended");
  g_autofree char *samples = nullptr;
  gboolean wrap = FALSE, stop_on_fault = FALSE, version = FALSE;
  // The filename type hands over the bytes of --samples without converting them to UTF-8, so an
  // odd value reaches the check below rather than failing inside GOption.
  const GOptionEntry entries[] = {
      {"samples", 'n', 0, G_OPTION_ARG_FILENAME, &samples,
       "Stop after N samples, the first included, 1 or more", "N"},
      {"wrap", 'w', 0, G_OPTION_ARG_NONE, &wrap,
       "Write one XML document: each PTZStatus inside tt:PTZ in a tt:MetadataStream", nullptr},
      {"stop-on-fault", 0, 0, G_OPTION_ARG_NONE, &stop_on_fault,
       "End with exit status 1 at the first sample that yields no status, instead of skipping "
       "samples until the fault is over",
       nullptr},
      {"version", 'V', 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
  g_option_context_set_summary(context,
                               "Streams the ONVIF PTZ status of a simulated camera as tt:PTZStatus "
                               "fragments on stdout: the full status first, then only changes.\n"
                               "With --state, prints the full status of one state and exits.");
  g_option_context_set_description(
      context,
      "The set-up (group, spaces, filter, support, interval) is reported on stderr.\n"
      "A sample that yields no status (a device fault) is skipped: one line on stderr when\n"
      "the fault begins, one when it ends, and a full status after it.\n"
      "SIGINT, SIGTERM and SIGHUP end the run; a reader that goes away ends it quietly\n"
      "(killed by SIGPIPE, as the shell shows it: 141).\n"
      "Exit status: 0 done, 1 run-time failure, 2 bad usage.\n");
  g_option_context_add_main_entries(context, device.entries(), nullptr);
  g_option_context_add_main_entries(context, entries, nullptr);

  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    /* GLib's message may hold the bytes of an unknown option. */
    report("%s (see --help)", escape_input(error->message, 300).c_str());
    return EXIT_USAGE;
  }
  if (version) {
    std::printf("wsptzmd-stream %s\n", WSPTZMD_STREAM_VERSION);
    return -1;
  }
  // The parse took the options it knew out of argv and lowered argc: "wsptzmd-stream -w x" arrives
  // here with argc 2 and "x" in argv[1].
  if (argc > 1) {
    report("unexpected argument %s (see --help)", quote_input(argv[1]).c_str());
    return EXIT_USAGE;
  }
  if (!device.finish(&options->device))
    return EXIT_USAGE;
  if (samples) {
    guint64 number = 0;
    // The lower bound is 1 because 0 in the struct means no limit; the upper bound keeps the cast
    // to gint64 from overflowing.
    if (!g_ascii_string_to_unsigned(samples, 10, 1, G_MAXINT64, &number, nullptr)) {
      report("--samples: not a whole number from 1 to %" G_GINT64_FORMAT ": %s", G_MAXINT64,
             quote_input(samples).c_str());
      return EXIT_USAGE;
    }
    options->samples = static_cast<gint64>(number);
  }
  options->wrap = wrap;
  options->stop_on_fault = stop_on_fault;
  return 0;
}
