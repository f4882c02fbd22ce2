// SPDX-License-Identifier: MIT
#include "status_group.h"

#include "glib_text.h"
#include "ptz_group.h"

/*
 * Weak, so that loading the library never fails for want of a status
 * cache: GStreamer's plugin scanner, for one, loads the plugin in a
 * process that has none. The loader binds it when it loads the library,
 * to the first object in the process that defines it; a read then finds
 * out whether there was one.
 */
extern "C" int status_cache_read_group(const char *group, status_cache_param **params,
                                       void *reserved) __attribute__((weak));

namespace detail {

namespace {

constexpr const char *shortfall_format(status_read purpose)
{
  return purpose == status_read::setup ? "scache get params returned %d of %lu expected values"
                                       : "scache sampling returned %d of %lu expected values";
}

} // namespace

bool read_status_group(guint32 group, status_cache_param **params, std::size_t count,
                       status_read purpose) noexcept
{
  if (!status_cache_read_group) {
    g_log(nullptr, G_LOG_LEVEL_DEBUG, "scache status_cache_read_group not found in the process");
    return false;
  }

  glib_text name(g_strdup_printf(PTZ_GROUP_NAME_FORMAT, group));
  if (!name)
    return false;

  const int written = status_cache_read_group(name.get(), params, nullptr);
  name.reset();

  /* A short count and an excess one are the same fault: the destinations
   * cannot be trusted. */
  if (written >= 0 && static_cast<std::size_t>(written) == count)
    return true;

  g_log(nullptr, G_LOG_LEVEL_DEBUG, shortfall_format(purpose), written,
        static_cast<unsigned long>(count));
  return false;
}

} // namespace detail
