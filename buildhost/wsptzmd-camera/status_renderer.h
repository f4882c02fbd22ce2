// SPDX-License-Identifier: MIT
/*
 * GetStatus as the library answers it: a fresh sample of the PTZ group
 * that the metadata track samples, rendered in full in the spaces asked
 * for, with the same library calls as the track, so that both carry the
 * same digits. One handle per pair of spaces, set up at the first request
 * that asks for it and kept.
 */
#ifndef WSPTZMD_CAMERA_STATUS_RENDERER_H
#define WSPTZMD_CAMERA_STATUS_RENDERER_H

#include <mutex>
#include <string>
#include <vector>

#include "handle_ptr.h"
#include "wsptzmd.h"

class status_renderer {
public:
  explicit status_renderer(guint32 ptz_group) : group(ptz_group) {}
  status_renderer(const status_renderer &) = delete;
  status_renderer &operator=(const status_renderer &) = delete;

  /* The full tt:PTZStatus fragment of a sample taken now (transfer full:
   * release with g_free), or null after writing the reason (one line, no
   * program name) into *error. Safe from any thread. */
  char *render(const char *pantilt_space, const char *zoom_space, std::string *error);

private:
  struct entry {
    std::string pantilt, zoom;
    wsptzmd_host::handle_ptr handle;
  };
  /* The handle of the pair, set up if need be; null after writing *error. */
  wsptzmd_handle *handle_for(const char *pantilt_space, const char *zoom_space, std::string *error);

  guint32 group;
  std::mutex lock;
  std::vector<entry> handles; /* a few: the spaces the services offer */
};

#endif
