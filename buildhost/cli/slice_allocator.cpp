// SPDX-License-Identifier: MIT
#include "slice_allocator.h"

#include <climits>
#include <unistd.h>

#include <glib.h>

namespace wsptzmd_host {

namespace {

constexpr const char *SLICE_VARIABLE = "G_SLICE";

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

void take_small_blocks_from_malloc(char **argv)
{
  if (glib_check_version(2, 76, 0) == nullptr || g_getenv(SLICE_VARIABLE))
    return;
  char path[PATH_MAX];
  if (!own_program(path))
    return;
  g_setenv(SLICE_VARIABLE, "always-malloc", TRUE);
  execv(path, argv);
  /* Still the program as it was started: its children see what it saw. */
  g_unsetenv(SLICE_VARIABLE);
}

} // namespace wsptzmd_host
