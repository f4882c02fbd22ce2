// SPDX-License-Identifier: MIT
/* What the test picture shows, read through the library from the group the
 * head publishes: the video's frames and the snapshots read it alike. */
#ifndef WSPTZMD_CAMERA_VIEW_SOURCE_H
#define WSPTZMD_CAMERA_VIEW_SOURCE_H

#include "view_scene.h"
#include "wsptzmd.h"

/* A sample of `group` as the picture shows it; sets `*handle` up at the
 * first read the group is in the status cache (the handle stays the
 * caller's: release it with wsptzmd_free). A state that is not `known`
 * when no status could be read. */
view_state read_view_state(guint32 group, wsptzmd_handle **handle);

#endif
