/* SPDX-License-Identifier: MIT */
/* The library's one read of the status cache. */
#ifndef WSPTZMD_STATUS_GROUP_H
#define WSPTZMD_STATUS_GROUP_H

#include <cstddef>

#include <glib.h>

#include "status_cache.h"

namespace detail {

/* Which read this is, for the line logged on a shortfall. */
enum class status_read { setup, sampling };

/*
 * Reads the records of `params` (a NULL-terminated list of `count` records)
 * from the group PTZ_GROUP_NAME_FORMAT of `group`. Returns true only if the status
 * cache wrote every one of them; otherwise no destination may be used.
 */
bool read_status_group(guint32 group, status_cache_param **params, std::size_t count,
                       status_read purpose) noexcept;

} // namespace detail

#endif
