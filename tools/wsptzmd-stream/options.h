/* The command line of wsptzmd-stream. */
#ifndef WSPTZMD_STREAM_OPTIONS_H
#define WSPTZMD_STREAM_OPTIONS_H

#include <string>

#include "wsptzmd.h"

constexpr const char *DEFAULT_PANTILT_SPACE =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char *DEFAULT_ZOOM_SPACE =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";

struct stream_options {
  guint32 group = 1;
  std::string pantilt_space = DEFAULT_PANTILT_SPACE;
  std::string zoom_space = DEFAULT_ZOOM_SPACE;
  wsptzmd_filter filter = {TRUE, TRUE};
  gint64 interval_ms = 0; /* 0: the advised interval */
  double duration_s = 0;  /* 0: no time limit */
  gint64 samples = 0;     /* 0: no sample limit */
  double speed = 1.0;     /* simulated device only */
  bool speed_given = false;
  std::string state_file; /* empty: the simulated device */
  bool wrap = false;
};

/*
 * Parses the command line into *options. Returns 0 on success, -1 when the
 * program should exit successfully at once (--help, --version; the text has
 * been printed), or EXIT_USAGE after reporting the problem in one line.
 */
int parse_options(int argc, char **argv, stream_options *options);

/* Whether `uri` names one of the spaces of `prefix` that the library
 * recognises, by the library's own rule (leading white space skipped, the
 * name followed by the end or white space). */
bool space_uri_recognised(const char *uri, const char *prefix, const char *const names[3]);

#endif
