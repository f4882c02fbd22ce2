// SPDX-License-Identifier: MIT
#include "wsptzmd_filter_flags.h"

// Registers the filter's flags type with GObject on first use and converts between its bits and
// the library's pair of booleans.
GType wsptzmd_filter_flags_get_type(void)
{
  static gsize type = 0;
  static const GFlagsValue values[] = {
      {WSPTZMD_FILTER_STATUS, "Move status of pan-tilt and zoom", "status"},
      {WSPTZMD_FILTER_POSITION, "Pan-tilt and zoom positions", "position"},
      {0, nullptr, nullptr},
  };
  // One thread registers while others wait; GObject keeps the table's pointer, so it must be
  // static.
  if (g_once_init_enter(&type)) {
    const GType registered = g_flags_register_static("WsptzmdFilterFlags", values);
    g_once_init_leave(&type, registered);
  }
  return type;
}

guint wsptzmd_filter_to_flags(wsptzmd_filter filter)
{
  return (filter.status ? guint{WSPTZMD_FILTER_STATUS} : 0u) |
         (filter.position ? guint{WSPTZMD_FILTER_POSITION} : 0u);
}

wsptzmd_filter wsptzmd_filter_from_flags(guint flags)
{
  // Other bits are dropped: flags 2 gives status FALSE, position TRUE.
  return {(flags & WSPTZMD_FILTER_STATUS) ? TRUE : FALSE,
          (flags & WSPTZMD_FILTER_POSITION) ? TRUE : FALSE};
}
