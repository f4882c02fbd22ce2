// SPDX-License-Identifier: MIT
#include "device_options.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "report.h"

namespace wsptzmd_host {

namespace {

/* A number as the options take it, whatever the locale. */
std::string number_text(double value)
{
  // Fifteen significant digits keep the limits short in messages: 1e6 is written 1000000, and 0.01
  // stays 0.01.
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof text, "%.15g", value);
  return text;
}

// Both bounds are allowed values. The GLib call takes digits only: a sign, a leading space or
// anything after the number is refused, as is a number too large for 64 bits.
bool parse_unsigned(const char *option, const char *text, guint64 min, guint64 max, guint64 *value)
{
  if (g_ascii_string_to_unsigned(text, 10, min, max, value, nullptr))
    return true;
  report("%s: not a whole number from %" G_GUINT64_FORMAT " to %" G_GUINT64_FORMAT ": %s", option,
         min, max, quote_input(text).c_str());
  return false;
}

/* A finite decimal number, the whole text. */
bool parse_number(const char *text, double *value)
{
  char *end = nullptr;
  const double v = g_ascii_strtod(text, &end);
  // The first test catches text without a number, the empty text included; the second catches
  // trailing text such as 5s; the last catches inf, nan and a number that overflows, such as
  // 1e999.
  if (end == text || *end != '\0' || !std::isfinite(v))
    return false;
  *value = v;
  return true;
}

// A number out of range has already been stored in *value when this returns false, so the caller
// must stop at the failure and not use it.
bool parse_duration(const char *text, double *value)
{
  if (parse_number(text, value) && *value > 0 && *value <= MAX_DURATION_S)
    return true;
  report("--duration: not a number of seconds above 0 and at most %s: %s",
         number_text(MAX_DURATION_S).c_str(), quote_input(text).c_str());
  return false;
}

bool parse_speed(const char *text, double *value)
{
  if (parse_number(text, value) && *value >= MIN_SPEED && *value <= MAX_SPEED)
    return true;
  report("--speed: not a number from %s to %s: %s", number_text(MIN_SPEED).c_str(),
         number_text(MAX_SPEED).c_str(), quote_input(text).c_str());
  return false;
}

// Adds the message to parse_fault_period, which itself reports nothing; `option` names whichever
// of the two fault options is being read.
bool parse_fault(const char *option, const char *text, fault_period *period)
{
  if (parse_fault_period(text, period))
    return true;
  report("%s: not START:LENGTH in seconds of the simulated camera, START from 0 to %s and "
         "LENGTH above 0 and at most %s: %s",
         option, number_text(MAX_FAULT_S).c_str(), number_text(MAX_FAULT_S).c_str(),
         quote_input(text).c_str());
  return false;
}

bool parse_filter(const char *text, wsptzmd_filter *filter)
{
  // Starts with both parts off and lets each word turn one on; none leaves both off, and is
  // accepted only as the whole text.
  wsptzmd_filter parsed = {FALSE, FALSE};
  if (std::strcmp(text, "none") != 0) {
    g_auto(GStrv) words = g_strsplit(text, ",", -1);
    // Splitting an empty text gives no words at all, which is refused here. In the loop a repeated
    // word fails because its flag is already set, and so does the empty word in status,,position.
    // The order of the words does not matter.
    bool good = words[0] != nullptr;
    for (char **word = words; good && *word; ++word) {
      if (std::strcmp(*word, "status") == 0 && !parsed.status)
        parsed.status = TRUE;
      else if (std::strcmp(*word, "position") == 0 && !parsed.position)
        parsed.position = TRUE;
      else
        good = false;
    }
    if (!good) {
      report("--filter: not status,position, status, position or none: %s",
             quote_input(text).c_str());
      return false;
    }
  }
  *filter = parsed;
  return true;
}

/* A short name stands for its URI; any other text goes to the library,
 * which alone decides which space a URI names (see set-up). */
bool parse_space(const char *option, space_kind kind, const char *text, std::string *uri)
{
  // A space that the table knows but marks with a refusal is turned down here, where the message
  // can give the reason and the alternatives.
  const space_name *named = named_space(kind, text);
  if (named && named->refusal) {
    report("%s: %s cannot be used: %s; choose %s", option, named->name, named->refusal,
           space_choices(kind).c_str());
    return false;
  }
  *uri = expand_space_name(kind, text);
  return true;
}

} // namespace

// Splits at the first colon: 10:5 is a fault that starts at 10 s and lasts 5 s. A second colon
// stays in the LENGTH part and makes its parse fail, as does an empty part.
bool parse_fault_period(const char *text, fault_period *period)
{
  const char *colon = std::strchr(text, ':');
  if (!colon)
    return false;
  // parse_number wants the number to fill its whole text, so START is copied out without the
  // colon.
  const std::string start(text, static_cast<std::size_t>(colon - text));
  double from = 0, length = 0;
  if (!parse_number(start.c_str(), &from) || !parse_number(colon + 1, &length) || from < 0 ||
      from > MAX_FAULT_S || length <= 0 || length > MAX_FAULT_S)
    return false;
  // Written only once both numbers have passed, so a refused text leaves the period as it was.
  period->start_s = from;
  period->length_s = length;
  return true;
}

std::string unrecognised_spaces(const device_options &options)
{
  // `text` refers to the strings in `options` and copies nothing; the array is used only within
  // this call.
  const struct {
    const char *option;
    space_kind kind;
    const std::string &text;
  } spaces[] = {{"--pantilt-space", space_kind::pantilt, options.pantilt_space},
                {"--zoom-space", space_kind::zoom, options.zoom_space}};
  std::string text;
  for (const auto &space : spaces) {
    // A text found in the table is not the cause, so only the others are listed, joined by "; " if
    // both are unknown.
    if (named_space(space.kind, space.text.c_str()))
      continue;
    if (!text.empty())
      text += "; ";
    text += std::string(space.option) + ": not an ONVIF " +
            (space.kind == space_kind::pantilt ? "pan-tilt" : "zoom") +
            " position space that the library recognises: " + quote_input(space.text.c_str()) +
            " (give the full URI, or one of " + space_choices(space.kind) + ")";
  }
  // If the table knows both texts, there is still a line to report rather than an empty one.
  return text.empty() ? "the library recognises neither space" : text;
}

// With 100 ms advised and a speed of 4, the result is 100 * 1000 / 4 = 25000 microseconds. The
// floor of 1 keeps a very short interval from rounding to 0, which means that no interval is
// known.
gint64 sampling_interval_us(const device_options &options, gint32 advised_ms)
{
  // --interval is in wall-clock time, so the speed does not divide it: 200 gives 200000
  // microseconds at any speed.
  if (options.interval_ms > 0)
    return options.interval_ms * 1000;
  if (advised_ms <= 0)
    return 0;
  /* The bounds of --speed keep this within 1 ms and 100 s for any interval
   * the library advises (1 ms to 1 s). */
  return std::max<gint64>(1, std::llround(advised_ms * 1000.0 / options.speed));
}

// Builds the option table, whose entries point into this object: at `texts` for the values and at
// `help_texts` for the help. That is why the set cannot be copied. Every help text is allocated,
// even a fixed one, so that the destructor can free them all alike.
device_option_set::device_option_set(const char *duration_help)
{
  help_texts[GROUP] = g_strdup("PTZ group, 1 to 4294967295 (status-cache group "
                               "PTZ_POSITION_IS<N>; default 1)");
  help_texts[PANTILT_SPACE] = g_strdup(space_help(space_kind::pantilt).c_str());
  help_texts[ZOOM_SPACE] = g_strdup(space_help(space_kind::zoom).c_str());
  help_texts[FILTER] = g_strdup("What to report: status,position (default), status, position or "
                                "none (only the time)");
  help_texts[INTERVAL] = g_strdup_printf("Sample every MS milliseconds of wall clock, 1 to %u"
                                         " (default: the interval the device advises)",
                                         MAX_INTERVAL_MS);
  help_texts[DURATION] =
      g_strdup_printf("Stop after SECONDS of wall clock, above 0 and at most %s (default: %s)",
                      number_text(MAX_DURATION_S).c_str(), duration_help);
  help_texts[SPEED] =
      g_strdup_printf("Play the simulated camera F times faster, %s to %s (default 1); the advised "
                      "interval follows it",
                      number_text(MIN_SPEED).c_str(), number_text(MAX_SPEED).c_str());
  help_texts[STATE] = g_strdup("Load one device state from the key file FILE (-: standard input) "
                               "instead of simulating a camera");
  help_texts[FAULT_OUTAGE] = g_strdup_printf(
      "Simulated fault: from START for LENGTH seconds of the simulated camera's clock, its "
      "status-cache reads fail (START 0 to %s, LENGTH above 0 and at most %s)",
      number_text(MAX_FAULT_S).c_str(), number_text(MAX_FAULT_S).c_str());
  help_texts[FAULT_PAN_STATUS] =
      g_strdup("Simulated fault: from START for LENGTH seconds of the simulated camera's clock, "
               "it reports an unusable pan status (same ranges)");
  help_texts[FAULT_STATUS_LAG] = g_strdup_printf(
      "Simulated fault: the status shows what the head did MS milliseconds of the simulated "
      "camera's clock before, 1 to %.0f",
      MAX_STATUS_LAG_S * 1000);

  struct entry_shape {
    const char *name;
    char short_name;
    const char *argument;
  };
  // The rows must stand in the order of text_index, since one index picks the row, the value's
  // slot and the help text. A missing row would leave a null name at the end, which GLib takes for
  // the end of the table.
  static constexpr entry_shape SHAPES[TEXT_COUNT] = {
      {"group", 'g', "N"},
      {"pantilt-space", 0, "SPACE"},
      {"zoom-space", 0, "SPACE"},
      {"filter", 'f', "WHAT"},
      {"interval", 'i', "MS"},
      {"duration", 'd', "SECONDS"},
      {"speed", 0, "F"},
      {"state", 's', "FILE"},
      {"fault-outage", 0, "START:LENGTH"},
      {"fault-pan-status", 0, "START:LENGTH"},
      {"fault-status-lag", 0, "MS"},
  };
  for (int i = 0; i < TEXT_COUNT; ++i) {
    /* Every value is taken as the bytes given (the file-name form): GLib's
     * conversion of text options would refuse bytes outside the locale's
     * encoding with a message that does not name the option; the checks
     * here name it and quote the bytes. */
    table[i] = {SHAPES[i].name, SHAPES[i].short_name, 0, G_OPTION_ARG_FILENAME, &texts[i],
                help_texts[i],  SHAPES[i].argument};
  }
  // The entry with a null name tells GLib where the table ends.
  table[TEXT_COUNT] = {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr};
}

device_option_set::~device_option_set()
{
  // GLib allocates the values it stores for file-name options, and they are freed here. The slot
  // of an option that was not given is still null, which g_free accepts.
  for (int i = 0; i < TEXT_COUNT; ++i) {
    g_free(texts[i]);
    g_free(help_texts[i]);
  }
}

// Although const, this fills `texts`: GLib writes through the pointers kept in the table. argc and
// argv are copies, so the caller's count does not change, but GLib rearranges the argument array
// itself.
int device_option_set::parse(int argc, char **argv, const char *summary, const GOptionEntry *own,
                             device_options *options) const
{
  g_autoptr(GOptionContext) context = g_option_context_new(nullptr);
  g_option_context_set_summary(context, summary);
  g_option_context_add_main_entries(context, entries(), nullptr);
  g_option_context_add_main_entries(context, own, nullptr);
  g_option_context_set_help_enabled(context, TRUE);

  g_autoptr(GError) error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    // GLib's message can repeat bytes from the command line, so it is escaped before it is
    // printed.
    report("%s", escape_input(error->message, 400).c_str());
    return EXIT_USAGE;
  }
  // GLib removes the options it has handled and leaves the program's name, so a count above 1
  // means that something was left over.
  if (argc > 1) {
    report("unexpected argument %s (see --help)", quote_input(argv[1]).c_str());
    return EXIT_USAGE;
  }
  return finish(options) ? 0 : EXIT_USAGE;
}

// Only options that were given overwrite a field; the others keep what *options held, normally its
// defaults. The checks run in this fixed order, whatever the order on the command line, and stop
// at the first failure, when *options may be partly filled.
bool device_option_set::finish(device_options *options) const
{
  guint64 number = 0;
  if (texts[GROUP]) {
    // The upper bound makes the cast to 32 bits below lossless.
    if (!parse_unsigned("--group", texts[GROUP], 1, G_MAXUINT32, &number))
      return false;
    options->group = static_cast<guint32>(number);
  }
  if (texts[PANTILT_SPACE] && !parse_space("--pantilt-space", space_kind::pantilt,
                                           texts[PANTILT_SPACE], &options->pantilt_space))
    return false;
  if (texts[ZOOM_SPACE] &&
      !parse_space("--zoom-space", space_kind::zoom, texts[ZOOM_SPACE], &options->zoom_space))
    return false;
  if (texts[FILTER] && !parse_filter(texts[FILTER], &options->filter))
    return false;
  if (texts[INTERVAL]) {
    // The lower bound of 1 keeps 0 free to mean that the device's advised interval is used.
    if (!parse_unsigned("--interval", texts[INTERVAL], 1, MAX_INTERVAL_MS, &number))
      return false;
    options->interval_ms = static_cast<gint64>(number);
  }
  if (texts[DURATION] && !parse_duration(texts[DURATION], &options->duration_s))
    return false;
  if (texts[SPEED]) {
    if (!parse_speed(texts[SPEED], &options->speed))
      return false;
    // Recorded apart from the value, because --speed 1 equals the default and could not otherwise
    // be noticed by the --state check below.
    options->speed_given = true;
  }
  if (texts[FAULT_OUTAGE] && !parse_fault("--fault-outage", texts[FAULT_OUTAGE], &options->outage))
    return false;
  if (texts[FAULT_PAN_STATUS] &&
      !parse_fault("--fault-pan-status", texts[FAULT_PAN_STATUS], &options->pan_status))
    return false;
  if (texts[FAULT_STATUS_LAG]) {
    // Given in milliseconds and kept in seconds: 250 becomes 0.25. As 0 is refused, a lag above 0
    // shows that the option was given.
    if (!parse_unsigned("--fault-status-lag", texts[FAULT_STATUS_LAG], 1,
                        static_cast<guint64>(MAX_STATUS_LAG_S * 1000), &number))
      return false;
    options->status_lag_s = static_cast<double>(number) / 1000;
  }
  if (texts[STATE]) {
    // An empty state_file stands for the simulated camera, so an empty name would quietly start a
    // simulation instead of loading a state.
    if (texts[STATE][0] == '\0') {
      report("--state: give a file name, or - for standard input");
      return false;
    }
    options->state_file = texts[STATE];
    // This has to follow the parsing of the speed and fault options, whose results it reads. It
    // names the first one given, in this order, even if there are several.
    const char *simulation_only = options->speed_given          ? "--speed"
                                  : options->outage.given()     ? "--fault-outage"
                                  : options->pan_status.given() ? "--fault-pan-status"
                                  : options->status_lag_s > 0   ? "--fault-status-lag"
                                                                : nullptr;
    if (simulation_only) {
      report("%s plays the simulated camera and has no effect with --state", simulation_only);
      return false;
    }
  }
  return true;
}

} // namespace wsptzmd_host
