/* SPDX-License-Identifier: MIT */
/* A file descriptor closed with its holder, on every path out. */
#ifndef WSPTZMD_HOST_OWNED_FD_H
#define WSPTZMD_HOST_OWNED_FD_H

#include <unistd.h>

namespace wsptzmd_host {

struct owned_fd {
  int fd = -1; /* -1: none */

  owned_fd() = default;
  explicit owned_fd(int taken) : fd(taken) {}
  ~owned_fd()
  {
    if (fd >= 0)
      close(fd);
  }
  owned_fd(const owned_fd &) = delete;
  owned_fd &operator=(const owned_fd &) = delete;
};

} // namespace wsptzmd_host

#endif
