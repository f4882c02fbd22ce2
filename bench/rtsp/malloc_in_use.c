/* SPDX-License-Identifier: MIT */
/*
 * Loaded into the server by the soak (LD_PRELOAD): once a second, writes
 * the bytes that malloc has handed out and not had back (mallinfo2: in
 * use in the arenas, and in chunks of their own) to the file that
 * WSPTZMD_MALLOC_IN_USE_FILE names, followed by a dot and the process's
 * id (the programs that the server starts may load this too), so that the
 * heap's growth is seen apart from the resident size, which also counts
 * what the allocator keeps.
 */
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static char target[4096];

static void *report_in_use(void *unused)
{
  (void)unused;
  char temporary[sizeof target + 8];
  snprintf(temporary, sizeof temporary, "%s.tmp", target);
  for (;;) {
    const struct mallinfo2 info = mallinfo2();
    FILE *file = fopen(temporary, "w");
    if (file) {
      fprintf(file, "%zu\n", info.uordblks + info.hblkhd);
      fclose(file);
      rename(temporary, target);
    }
    sleep(1);
  }
  return NULL;
}

__attribute__((constructor)) static void start_reporting(void)
{
  const char *file = getenv("WSPTZMD_MALLOC_IN_USE_FILE");
  if (!file)
    return;
  snprintf(target, sizeof target, "%s.%ld", file, (long)getpid());
  pthread_t thread;
  if (pthread_create(&thread, NULL, report_in_use, NULL) == 0)
    pthread_detach(thread);
}
