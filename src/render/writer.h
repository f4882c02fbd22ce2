/* SPDX-License-Identifier: MIT */
/* The one writer of tt:PTZStatus text. */
#ifndef WSPTZMD_WRITER_H
#define WSPTZMD_WRITER_H

#include "handle/handle.h"

namespace detail {

/* Which items the writer may emit. */
struct render_include {
  bool pantilt_status;
  bool zoom_status;
  bool pantilt_position;
  bool zoom_position;
};

/*
 * Writes the tt:PTZStatus fragment of `sample` holding the included items
 * that `filter` and the handle's support flags allow, and the sample's
 * time. On true *xml receives the text (transfer full: release with
 * g_free); on false nothing is allocated and *xml is left as it was.
 */
bool render_status_xml(const wsptzmd_handle *h, const wsptzmd_sample *sample,
                       const wsptzmd_filter &filter, const render_include &include,
                       char **xml) noexcept;

} // namespace detail

#endif
