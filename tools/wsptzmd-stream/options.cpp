/*
 * Turns the command line into a checked stream_options. GLib's option parser first collects the
 * values as plain strings; small parsers then convert each one, check its range and report a bad
 * value in one line. Options that were not given keep the defaults already in the structure.
 * Checking stops at the first problem, so the order of the steps decides which error the user
 * sees.
 */
#include "options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "report.h"

namespace {

constexpr const char *PANTILT_SPACES_URI = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
constexpr const char *ZOOM_SPACES_URI = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";
constexpr const char *PANTILT_SPACE_NAMES[3] = {
    "PositionGenericSpace", "SphericalPositionSpaceDegrees", "DigitalPositionSpace"};
constexpr const char *ZOOM_SPACE_NAMES[3] = {"PositionGenericSpace", "PositionSpaceMillimeter",
                                             "NormalizedDigitalPosition"};

/* Longest --interval: a day. */
constexpr gint64 MAX_INTERVAL_MS = 24 * 60 * 60 * 1000;

// The values as GLib delivers them. Each string is allocated by the parser and owned here; null
// means the option was not given.
struct option_texts {
  char *group = nullptr;
  char *pantilt_space = nullptr;
  char *zoom_space = nullptr;
  char *filter = nullptr;
  char *interval = nullptr;
  char *duration = nullptr;
  char *samples = nullptr;
  char *speed = nullptr;
  char *state = nullptr;
  gboolean wrap = FALSE;
  gboolean version = FALSE;

  ~option_texts()
  {
    // Runs on every return from parse_options. A new string option has to be added to this list or
    // its text leaks.
    for (char *text :
         {group, pantilt_space, zoom_space, filter, interval, duration, samples, speed, state})
      g_free(text);
  }
};

bool parse_unsigned(const char *option, const char *text, guint64 min, guint64 max, guint64 *value)
{
  // Stricter than strtoull: signs, leading white space and trailing text are refused as well as
  // values out of range, so '-1' cannot wrap round to a huge number.
  if (g_ascii_string_to_unsigned(text, 10, min, max, value, nullptr))
    return true;
  report("%s: not a whole number from %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT ": '%s'", option,
         min, max, text);
  return false;
}

// Accepts 0 < v <= max and writes *value only on success, so a default survives a failed call.
bool parse_positive(const char *option, const char *text, double max, double *value)
{
  char *end = nullptr;
  const double v = g_ascii_strtod(text, &end);
  // An empty text leaves end at its start, '2.5x' leaves it at the 'x', and 'nan', 'inf' or an
  // overflowing '1e999' fails isfinite; all are refused.
  if (end != text && *end == '\0' && std::isfinite(v) && v > 0 && v <= max) {
    *value = v;
    return true;
  }
  char limit[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(limit, sizeof limit, "%g", max);
  report("%s: not a number above 0 and at most %s: '%s'", option, limit, text);
  return false;
}

bool parse_filter(const char *text, wsptzmd_filter *filter)
{
  // Filled separately and copied out at the end, so a bad list leaves the caller's filter alone.
  // 'none' skips the loop and keeps both flags off.
  wsptzmd_filter parsed = {FALSE, FALSE};
  if (std::strcmp(text, "none") != 0) {
    char **words = g_strsplit(text, ",", -1);
    // Splitting an empty string gives no words at all, which would otherwise pass as 'none'.
    bool good = words[0] != nullptr;
    for (char **word = words; good && *word; ++word) {
      // Order is free, but a repeated word falls through to the error, as in 'status,status'. So
      // does the empty word after the comma in 'status,'.
      if (std::strcmp(*word, "status") == 0 && !parsed.status)
        parsed.status = TRUE;
      else if (std::strcmp(*word, "position") == 0 && !parsed.position)
        parsed.position = TRUE;
      else
        good = false;
    }
    g_strfreev(words);
    if (!good) {
      report("--filter: expected status,position, status, position or none: '%s'", text);
      return false;
    }
  }
  *filter = parsed;
  return true;
}

} // namespace

bool space_uri_recognised(const char *uri, const char *prefix, const char *const names[3])
{
  /* Outside input: isspace of a negative char is undefined. */
  while (std::isspace(static_cast<unsigned char>(*uri)))
    ++uri;
  const std::size_t prefix_length = std::strlen(prefix);
  if (std::strncmp(uri, prefix, prefix_length) != 0)
    return false;
  const char *rest = uri + prefix_length;
  for (int i = 0; i < 3; ++i) {
    // Compares only the name's own length, so what follows it is judged separately below. The
    // comparison is case-sensitive.
    const std::size_t length = std::strlen(names[i]);
    if (std::strncmp(rest, names[i], length) != 0)
      continue;
    /* The first name that matches decides, as in the library. */
    const unsigned char after = static_cast<unsigned char>(rest[length]);
    // 'PositionGenericSpace' followed by a blank and more text is accepted;
    // 'PositionGenericSpaceX' is refused without trying the remaining names. A name that began
    // with an earlier one in the table would therefore never be reached.
    return after == '\0' || std::isspace(after);
  }
  return false;
}

// After EXIT_USAGE, *options may be partly filled, since each value is stored as soon as it
// passes.
int parse_options(int argc, char **argv, stream_options *options)
{
  option_texts texts;
  // Numbers are taken as strings so that the parsers above control the range and the wording of
  // errors. --state is a FILENAME because GLib converts STRING arguments to UTF-8, which could
  // alter a path's bytes.
  const GOptionEntry entries[] = {
      {"group", 'g', 0, G_OPTION_ARG_STRING, &texts.group,
       "PTZ group, 1 or more (status-cache group PTZ_POSITION_IS<N>; default 1)", "N"},
      {"pantilt-space", 0, 0, G_OPTION_ARG_STRING, &texts.pantilt_space,
       "ONVIF pan-tilt position space (default: PositionGenericSpace)", "URI"},
      {"zoom-space", 0, 0, G_OPTION_ARG_STRING, &texts.zoom_space,
       "ONVIF zoom position space (default: PositionGenericSpace)", "URI"},
      {"filter", 'f', 0, G_OPTION_ARG_STRING, &texts.filter,
       "What to report: status,position (default), status, position or none",
       "status,position|status|position|none"},
      {"interval", 'i', 0, G_OPTION_ARG_STRING, &texts.interval,
       "Sample every MS milliseconds (default: the interval the device advises, divided by the "
       "speed)",
       "MS"},
      {"duration", 'd', 0, G_OPTION_ARG_STRING, &texts.duration,
       "Stop after SECONDS seconds (default: when the simulated scenario has ended)", "SECONDS"},
      {"samples", 'n', 0, G_OPTION_ARG_STRING, &texts.samples, "Stop after N samples", "N"},
      {"speed", 0, 0, G_OPTION_ARG_STRING, &texts.speed,
       "Play the simulated device F times faster (default 1)", "F"},
      {"state", 's', 0, G_OPTION_ARG_FILENAME, &texts.state,
       "Load one device state from a key file instead of the simulation, print its full status "
       "and exit",
       "FILE"},
      {"wrap", 'w', 0, G_OPTION_ARG_NONE, &texts.wrap,
       "Write one XML document: each PTZStatus inside tt:PTZ in a tt:MetadataStream", nullptr},
      {"version", 'V', 0, G_OPTION_ARG_NONE, &texts.version, "Print the version and exit", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

  std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
      g_option_context_new(nullptr), g_option_context_free);
  g_option_context_set_summary(context.get(),
                               "Streams the ONVIF PTZ status of a simulated camera as tt:PTZStatus "
                               "fragments on stdout: the full status first, then only changes.");
  g_option_context_set_description(
      context.get(),
      "The set-up (group, spaces, filter, support, interval) is reported on stderr.\n"
      "Exit status: 0 done, 1 run-time failure, 2 bad usage.\n");
  g_option_context_add_main_entries(context.get(), entries, nullptr);

  GError *error = nullptr;
  // GLib removes the options it recognises from argv and lowers the local argc. For --help it
  // prints the text and ends the process itself, so that case does not come back here.
  if (!g_option_context_parse(context.get(), &argc, &argv, &error)) {
    report("%s (see --help)", error->message);
    g_error_free(error);
    return EXIT_USAGE;
  }
  // Comes before the other checks, so --version works even next to a stray argument or a bad
  // value.
  if (texts.version) {
    std::printf("wsptzmd-stream %s\n", WSPTZMD_STREAM_VERSION);
    return -1;
  }
  // Only the program name should be left; anything after it was not consumed as an option.
  if (argc > 1) {
    report("unexpected argument '%s' (see --help)", argv[1]);
    return EXIT_USAGE;
  }

  guint64 number = 0;
  if (texts.group) {
    // The upper limit makes the cast to guint32 lossless.
    if (!parse_unsigned("--group", texts.group, 1, G_MAXUINT32, &number))
      return EXIT_USAGE;
    options->group = static_cast<guint32>(number);
  }
  if (texts.pantilt_space)
    options->pantilt_space = texts.pantilt_space;
  // Checked here, before the library sees it, so the message can name the option and quote the
  // URI. The default passes through the same check.
  if (!space_uri_recognised(options->pantilt_space.c_str(), PANTILT_SPACES_URI,
                            PANTILT_SPACE_NAMES)) {
    report("--pantilt-space: not an ONVIF pan-tilt position space: '%s'",
           options->pantilt_space.c_str());
    return EXIT_USAGE;
  }
  if (texts.zoom_space)
    options->zoom_space = texts.zoom_space;
  if (!space_uri_recognised(options->zoom_space.c_str(), ZOOM_SPACES_URI, ZOOM_SPACE_NAMES)) {
    report("--zoom-space: not an ONVIF zoom position space: '%s'", options->zoom_space.c_str());
    return EXIT_USAGE;
  }
  if (texts.filter && !parse_filter(texts.filter, &options->filter))
    return EXIT_USAGE;
  if (texts.interval) {
    // The cap of 86400000 ms also leaves ample room in 64 bits for the later conversion to
    // microseconds.
    if (!parse_unsigned("--interval", texts.interval, 1, MAX_INTERVAL_MS, &number))
      return EXIT_USAGE;
    options->interval_ms = static_cast<gint64>(number);
  }
  if (texts.duration && !parse_positive("--duration", texts.duration, 1e6, &options->duration_s))
    return EXIT_USAGE;
  if (texts.samples) {
    // Limited to the signed maximum, so the cast below cannot turn negative.
    if (!parse_unsigned("--samples", texts.samples, 1, G_MAXINT64, &number))
      return EXIT_USAGE;
    options->samples = static_cast<gint64>(number);
  }
  if (texts.speed) {
    if (!parse_positive("--speed", texts.speed, 1000, &options->speed))
      return EXIT_USAGE;
    // Recorded separately because '--speed 1' equals the default, yet must still be refused
    // together with --state.
    options->speed_given = true;
  }
  if (texts.state) {
    options->state_file = texts.state;
    if (options->speed_given) {
      report("--speed plays the simulated device and has no effect with --state");
      return EXIT_USAGE;
    }
  }
  options->wrap = texts.wrap;
  return 0;
}
