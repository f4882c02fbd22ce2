/* SPDX-License-Identifier: MIT */
/*
 * What the library must do, written out plainly from its rules so that the
 * fuzz targets can compare every result with it: URI recognition, the
 * handle's derived fields, a sample from status-cache values, and the exact
 * text of a tt:PTZStatus document.
 */
#ifndef WSPTZMD_FUZZ_MODEL_H
#define WSPTZMD_FUZZ_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "wsptzmd.h"

namespace model {

extern const char *const PANTILT_PREFIX;
extern const char *const ZOOM_PREFIX;
extern const char *const PANTILT_NAMES[3];
extern const char *const ZOOM_NAMES[3];

/* Index of the space the URI names, or -1 if it is not accepted. */
int pantilt_space_of(const std::string &uri);
int zoom_space_of(const std::string &uri);

/* The names a set-up read and a sampling read ask for, in order. */
extern const std::vector<const char *> SETUP_NAMES;
extern const std::vector<const char *> SAMPLING_NAMES;
std::string group_name(guint32 group);

struct handle {
  guint32 group;
  gint32 sampling_interval;
  bool pantilt_supported;
  bool zoom_supported;
  wsptzmd_filter filter;
  int pantilt_space;
  int zoom_space;
};

/* The handle set-up gives from UPDATE_RATE, PAN_STATUS, TILT_STATUS,
 * ZOOM_STATUS and ZOOM_DURMO. */
handle set_up(guint32 group, const wsptzmd_filter &filter, int pantilt_space, int zoom_space,
              const int32_t (&setup_values)[5]);

/* A sample from PAN_STATUS, TILT_STATUS, ZOOM_STATUS, PAN_DEG, TILT_DEG,
 * ZOOM_MAG and ZOOM_DURMO (raw 32 bits each); the time is left zero. */
wsptzmd_sample sample_from(const uint32_t (&values)[7]);

struct include {
  bool pantilt_status;
  bool zoom_status;
  bool pantilt_position;
  bool zoom_position;
  bool any() const { return pantilt_status || zoom_status || pantilt_position || zoom_position; }
};

/* What one render call must give. */
struct render_result {
  bool ok = false;
  std::string xml;                         /* when ok */
  std::vector<fuzz::log_message> messages; /* the library's, and GLib's on a time */
};

/* The document writer for `sample` with these items. */
render_result write(const handle &h, const wsptzmd_sample &sample, const include &inc);

/* wsptzmd_render_xml on valid arguments. */
render_result render_full(const handle &h, const wsptzmd_sample &sample);

/* wsptzmd_render_changes_xml on valid arguments; `changed` is what it must
 * report when the preconditions hold (`preconditions_hold` false: it must
 * fail with the messages of the result and leave *changed alone). */
render_result render_changes(const handle &h, const wsptzmd_sample &prev,
                             const wsptzmd_sample &next, bool *preconditions_hold, bool *changed);

} // namespace model

#endif
