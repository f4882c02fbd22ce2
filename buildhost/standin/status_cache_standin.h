/* SPDX-License-Identifier: MIT */
/*
 * An in-memory status cache for machines without the device firmware:
 * programs set the values that a read then hands out. Thread-safe.
 */
#ifndef WSPTZMD_STATUS_CACHE_STANDIN_H
#define WSPTZMD_STATUS_CACHE_STANDIN_H

#include <stdint.h>

#include "status_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets (or replaces) the value `name` of group `group`. */
void status_cache_standin_set_int(const char *group, const char *name, int32_t value);
void status_cache_standin_set_float(const char *group, const char *name, float value);

/* Removes one value; returns 1 if it was there, 0 otherwise. */
int status_cache_standin_remove(const char *group, const char *name);

/* Removes every value of every group. */
void status_cache_standin_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* WSPTZMD_STATUS_CACHE_STANDIN_H */
