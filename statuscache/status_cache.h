/* SPDX-License-Identifier: MIT */
/*
 * The device's status cache, as this library sees it: named 32-bit values
 * in named groups, read one group at a time. On the device the firmware
 * provides status_cache_read_group; elsewhere a stand-in does.
 */
#ifndef WSPTZMD_STATUS_CACHE_H
#define WSPTZMD_STATUS_CACHE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One value to read. The caller owns the record for the call. */
typedef struct {
  const char *name; /* parameter name, e.g. "PAN_STATUS" */
  int32_t kind;     /* size of the value in bytes: 4 (int32 or IEEE float) */
  void *value;      /* the caller's 32-bit destination */
  int32_t reserved; /* 0 */
} status_cache_param;

/*
 * Fills the destinations of the records of a NULL-terminated list from the
 * group `group`. `reserved` is always NULL. Returns how many values were
 * written.
 */
int status_cache_read_group(const char *group, status_cache_param **params, void *reserved);

#ifdef __cplusplus
}
#endif

#endif /* WSPTZMD_STATUS_CACHE_H */
