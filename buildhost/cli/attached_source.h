/* SPDX-License-Identifier: MIT */
/*
 * The end of a GSource that a field holds while it is attached to a main
 * context: g_clear_pointer with g_source_unref alone would drop the
 * reference and leave the source on its context, to call back later into
 * whatever held it.
 */
#ifndef WSPTZMD_HOST_ATTACHED_SOURCE_H
#define WSPTZMD_HOST_ATTACHED_SOURCE_H

#include <glib.h>

namespace wsptzmd_host {

/* Takes *source (may be null) off its context, releases it, clears it. */
inline void clear_source(GSource **source)
{
  if (*source)
    g_source_destroy(*source);
  g_clear_pointer(source, g_source_unref);
}

} // namespace wsptzmd_host

#endif
