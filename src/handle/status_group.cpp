// SPDX-License-Identifier: MIT
#include "status_group.h"

#include "glib_text.h"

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
  glib_text name(g_strdup_printf("PTZ_POSITION_IS%u", group));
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
