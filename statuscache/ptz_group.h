/* SPDX-License-Identifier: MIT */
/*
 * The PTZ group of the status cache: what the firmware publishes for one
 * PTZ head and what every reader and writer of it agrees on. One group a
 * head, named PTZ_GROUP_NAME_PREFIX and the head's group number in
 * decimal ("PTZ_POSITION_IS1"); eight values in it, each 32 bits
 * (status_cache_param.kind PTZ_GROUP_VALUE_SIZE), read with
 * status_cache_read_group. docs/status-cache.md explains each key.
 *
 * Names only, no data: C and C++ alike, and nothing to link.
 */
#ifndef WSPTZMD_PTZ_GROUP_H
#define WSPTZMD_PTZ_GROUP_H

#define PTZ_GROUP_NAME_PREFIX "PTZ_POSITION_IS"
/* For printf-like functions, with the group number as an unsigned int. */
#define PTZ_GROUP_NAME_FORMAT PTZ_GROUP_NAME_PREFIX "%u"

/* The keys. */
#define PTZ_GROUP_UPDATE_RATE "UPDATE_RATE" /* int32: updates per second */
#define PTZ_GROUP_PAN_STATUS "PAN_STATUS"   /* int32: a move status code */
#define PTZ_GROUP_TILT_STATUS "TILT_STATUS" /* int32: a move status code */
#define PTZ_GROUP_ZOOM_STATUS "ZOOM_STATUS" /* int32: a move status code */
#define PTZ_GROUP_PAN_DEG "PAN_DEG"         /* float: degrees, unwrapped */
#define PTZ_GROUP_TILT_DEG "TILT_DEG"       /* float: degrees */
#define PTZ_GROUP_ZOOM_MAG "ZOOM_MAG"       /* float: magnification */
#define PTZ_GROUP_ZOOM_DURMO "ZOOM_DURMO"   /* int32: the integer zoom scale */

/* The value's type of each key, in the group's order; X(NAME, KIND) with
 * KIND INT32 or FLOAT32, for tables of the whole group. */
#define PTZ_GROUP_KEYS(X)                                                                          \
  X(PTZ_GROUP_UPDATE_RATE, INT32)                                                                  \
  X(PTZ_GROUP_PAN_STATUS, INT32)                                                                   \
  X(PTZ_GROUP_TILT_STATUS, INT32)                                                                  \
  X(PTZ_GROUP_ZOOM_STATUS, INT32)                                                                  \
  X(PTZ_GROUP_PAN_DEG, FLOAT32)                                                                    \
  X(PTZ_GROUP_TILT_DEG, FLOAT32)                                                                   \
  X(PTZ_GROUP_ZOOM_MAG, FLOAT32)                                                                   \
  X(PTZ_GROUP_ZOOM_DURMO, INT32)

enum {
  /* Every value is a signed 32-bit integer or an IEEE 754 single. */
  PTZ_GROUP_VALUE_SIZE = 4,

  /* The move status codes of PAN_STATUS, TILT_STATUS and ZOOM_STATUS; any
   * other value says the axis has no usable status. */
  PTZ_GROUP_STATUS_IDLE = 0,
  PTZ_GROUP_STATUS_MOVING = 1,
  PTZ_GROUP_STATUS_UNKNOWN = 2,

  /* ZOOM_DURMO: 0 (wide) to PTZ_GROUP_ZOOM_DURMO_MAX (tele) when the zoom
   * has a position; PTZ_GROUP_ZOOM_DURMO_NONE or more when the device has
   * no zoom position at all. */
  PTZ_GROUP_ZOOM_DURMO_MAX = 9999,
  PTZ_GROUP_ZOOM_DURMO_NONE = 32765
};

#endif /* WSPTZMD_PTZ_GROUP_H */
