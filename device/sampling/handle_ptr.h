/* SPDX-License-Identifier: MIT */
/*
 * A library handle owned by a C++ object or function: it goes back with
 * wsptzmd_free on every path. Objects of other C libraries that GLib's
 * g_autoptr does not know are held the same way.
 */
#ifndef WSPTZMD_HOST_HANDLE_PTR_H
#define WSPTZMD_HOST_HANDLE_PTR_H

#include <memory>

#include "wsptzmd.h"

namespace wsptzmd_host {

struct handle_deleter {
  void operator()(wsptzmd_handle *h) const noexcept { wsptzmd_free(h); }
};
using handle_ptr = std::unique_ptr<wsptzmd_handle, handle_deleter>;

} // namespace wsptzmd_host

#endif
