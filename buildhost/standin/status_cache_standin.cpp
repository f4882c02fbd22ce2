// SPDX-License-Identifier: MIT
#include "status_cache_standin.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

// Keeps status values in a two-level map, group then name, that the setters fill and
// status_cache_read_group copies out into the caller's parameters. An int and a float are both
// reduced to 32 raw bits, and no type is kept with them. One mutex guards the map through each
// whole call, so a group read never mixes values from before and after a clear.
#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

/* Values are kept as their 32 bits: a read copies them out whatever type
 * the reader expects, as the device's cache does. */
std::mutex cache_lock;
std::map<std::string, std::map<std::string, uint32_t, std::less<>>, std::less<>> cache;

void store(const char *group, const char *name, uint32_t bits)
{
  if (!group || !name)
    return;
  std::lock_guard<std::mutex> lock(cache_lock);
  cache[group][name] = bits;
}

} // namespace

STANDIN_API void status_cache_standin_set_int(const char *group, const char *name, int32_t value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  store(group, name, bits);
}

STANDIN_API void status_cache_standin_set_float(const char *group, const char *name, float value)
{
  static_assert(sizeof(float) == sizeof(uint32_t), "status values are 32 bits");
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  store(group, name, bits);
}

STANDIN_API int status_cache_standin_remove(const char *group, const char *name)
{
  if (!group || !name)
    return 0;
  std::lock_guard<std::mutex> lock(cache_lock);
  // The map's transparent comparison finds the group from a view, without building a std::string
  // for the search.
  auto g = cache.find(std::string_view(group));
  if (g == cache.end())
    return 0;
  return g->second.erase(name) ? 1 : 0;
}

STANDIN_API void status_cache_standin_clear(void)
{
  std::lock_guard<std::mutex> lock(cache_lock);
  cache.clear();
}

STANDIN_API int status_cache_read_group(const char *group, status_cache_param **params,
                                        void * /*reserved*/)
{
  if (!group || !params)
    return 0;
  std::lock_guard<std::mutex> lock(cache_lock);
  auto g = cache.find(std::string_view(group));
  if (g == cache.end())
    return 0;
  int written = 0;
  for (status_cache_param **p = params; *p; ++p) {
    status_cache_param *param = *p;
    // The copy below writes four bytes, so an entry of another kind is passed over. Skipped or
    // unknown names keep their old value and are left out of the count.
    if (!param->name || !param->value || param->kind != sizeof(uint32_t))
      continue;
    auto v = g->second.find(std::string_view(param->name));
    if (v == g->second.end())
      continue;
    std::memcpy(param->value, &v->second, sizeof(uint32_t));
    ++written;
  }
  return written;
}
