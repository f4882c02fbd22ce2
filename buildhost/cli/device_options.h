/* SPDX-License-Identifier: MIT */
/*
 * The options that every host program on the simulated camera shares:
 * the group, the spaces and the filter given to the library, the sampling
 * interval, the run's length, the simulated camera (its speed and faults)
 * or a state file in its place. Each program adds its own options beside
 * these in the same GOptionContext.
 */
#ifndef WSPTZMD_HOST_DEVICE_OPTIONS_H
#define WSPTZMD_HOST_DEVICE_OPTIONS_H

#include <string>

#include "host_limits.h"
#include "simulated_device.h"
#include "spaces.h"
#include "wsptzmd.h"

namespace wsptzmd_host {

/* The ranges of the numeric options. */
constexpr double MAX_DURATION_S = 1e6;
constexpr double MIN_SPEED = 0.01, MAX_SPEED = 100;
constexpr double MAX_FAULT_S = 1e6; /* for the start and the length of a fault */

struct device_options {
  guint32 group = 1;
  /* As given to the library: a short name stands for its full URI. */
  std::string pantilt_space = DEFAULT_PANTILT_SPACE;
  std::string zoom_space = DEFAULT_ZOOM_SPACE;
  wsptzmd_filter filter = {TRUE, TRUE};
  gint64 interval_ms = 0; /* 0: the interval the device advises */
  double duration_s = 0;  /* 0: no time limit */
  double speed = 1.0;     /* the simulated camera only */
  bool speed_given = false;
  std::string state_file;  /* empty: the simulated camera; "-": standard input */
  fault_period outage;     /* the simulated camera refuses status-cache reads */
  fault_period pan_status; /* the simulated camera reports an unusable PAN_STATUS */
  double status_lag_s = 0; /* the simulated camera publishes the head this late */

  bool simulated() const { return state_file.empty(); }
};

/* A fault period as the options take it: START:LENGTH in seconds of the
 * simulated camera's clock, START from 0 and LENGTH above 0, both at most
 * MAX_FAULT_S. Returns false, leaving *period alone, for any other text. */
bool parse_fault_period(const char *text, fault_period *period);

/* The time between samples in microseconds: --interval, or else the
 * interval the device advises (`advised_ms`, from
 * wsptzmd_get_sampling_interval) divided by --speed, since the simulated
 * camera's clock runs that much faster; 0 when neither is known. */
gint64 sampling_interval_us(const device_options &options, gint32 advised_ms);

/* Why set-up failed without a message from the library, which it does only
 * for a space it does not recognise: the options whose texts name none of
 * the table's spaces, and the choices (one line, for report). */
std::string unrecognised_spaces(const device_options &options);

class device_option_set {
public:
  /* `duration_help` describes --duration's default for this program. */
  explicit device_option_set(const char *duration_help = "run until stopped");
  ~device_option_set();
  device_option_set(const device_option_set &) = delete;
  device_option_set &operator=(const device_option_set &) = delete;

  /* The entries, for g_option_context_add_main_entries; they write into
   * this set, which must outlive the parse. */
  const GOptionEntry *entries() const { return table; }

  /* Checks every value given and fills *options. Returns false after
   * reporting the first bad value in one line that names the option and
   * what it takes: a usage error (EXIT_USAGE). */
  bool finish(device_options *options) const;

  /* Parses a program's whole command line: these entries and the
   * program's own (`own`, whose values the program checks afterwards),
   * with `summary` on top of --help, which prints the help and exits. No
   * other argument is taken. Returns 0 after filling *options, or
   * EXIT_USAGE after reporting the first problem in one line. */
  int parse(int argc, char **argv, const char *summary, const GOptionEntry *own,
            device_options *options) const;

private:
  enum text_index {
    GROUP,
    PANTILT_SPACE,
    ZOOM_SPACE,
    FILTER,
    INTERVAL,
    DURATION,
    SPEED,
    STATE,
    FAULT_OUTAGE,
    FAULT_PAN_STATUS,
    FAULT_STATUS_LAG,
    TEXT_COUNT
  };
  char *texts[TEXT_COUNT] = {};
  char *help_texts[TEXT_COUNT] = {};
  GOptionEntry table[TEXT_COUNT + 1];
};

} // namespace wsptzmd_host

#endif
