/* SPDX-License-Identifier: MIT */
/*
 * The obvious other ways of writing the full tt:PTZStatus fragment, for
 * comparison with the library. Each writes the fragment of a sample in the
 * generic pan-tilt and zoom spaces with both blocks, and returns it as a new
 * string (transfer full: release with g_free), or NULL on failure.
 */
#ifndef WSPTZMD_BENCH_BASELINES_H
#define WSPTZMD_BENCH_BASELINES_H

#include "wsptzmd.h"

namespace bench {

/* Only the time text: the floor, since every fragment carries one. */
char *baseline_time_text(const wsptzmd_sample *sample);

/* The whole fragment in one snprintf into a stack buffer. */
char *baseline_snprintf(const wsptzmd_sample *sample);

/* The same elements through libxml2's xmlTextWriter into an xmlBuffer. */
char *baseline_xml_text_writer(const wsptzmd_sample *sample);

} // namespace bench

#endif
