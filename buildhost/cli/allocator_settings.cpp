// SPDX-License-Identifier: MIT
#include "allocator_settings.h"

#include <climits>
#include <unistd.h>

#include <glib.h>

namespace wsptzmd_host {

namespace {

constexpr const char *SLICE_VARIABLE = "G_SLICE";
constexpr const char *TUNABLES_VARIABLE = "GLIBC_TUNABLES";
constexpr const char *NO_THREAD_CACHE = "glibc.malloc.tcache_count=0";

/* The program's own file: argv[0] may be a bare name found on PATH. */
bool own_program(char (&path)[PATH_MAX])
{
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return false;
  path[length] = '\0';
  return true;
}

} // namespace

void settle_allocator(char **argv)
{
  const bool slices = glib_check_version(2, 76, 0) != nullptr && !g_getenv(SLICE_VARIABLE);
  const bool cache = !g_getenv(TUNABLES_VARIABLE);
  char path[PATH_MAX];
  if ((!slices && !cache) || !own_program(path))
    return;
  if (slices)
    g_setenv(SLICE_VARIABLE, "always-malloc", TRUE);
  if (cache)
    g_setenv(TUNABLES_VARIABLE, NO_THREAD_CACHE, TRUE);
  execv(path, argv);
  /* Still the program as it was started: its children see what it saw. */
  if (slices)
    g_unsetenv(SLICE_VARIABLE);
  if (cache)
    g_unsetenv(TUNABLES_VARIABLE);
}

} // namespace wsptzmd_host
