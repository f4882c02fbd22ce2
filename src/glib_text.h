/* SPDX-License-Identifier: MIT */
/* Ownership of text that GLib allocated. */
#ifndef WSPTZMD_GLIB_TEXT_H
#define WSPTZMD_GLIB_TEXT_H

#include <memory>

#include <glib.h>

namespace detail {

struct g_free_deleter {
  void operator()(void *p) const noexcept { g_free(p); }
};

/* A string released with g_free, on every path. */
using glib_text = std::unique_ptr<char, g_free_deleter>;

} // namespace detail

#endif
