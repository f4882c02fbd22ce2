/* SPDX-License-Identifier: MIT */
/* Caller errors, reported the way GLib reports them. */
#ifndef WSPTZMD_PRECONDITION_H
#define WSPTZMD_PRECONDITION_H

#include <glib.h>

/*
 * GLib's own g_return_val_if_fail names the function by G_STRFUNC, which in
 * C++ is the full signature; callers match the bare name, so pass __func__.
 * The expression is quoted as written, which is why it must stay a direct
 * macro argument (no second macro layer that would expand it first).
 */
#define WSPTZMD_RETURN_VAL_IF_FAIL(expr, val)                                                      \
  do {                                                                                             \
    if (G_LIKELY(expr)) {                                                                          \
    } else {                                                                                       \
      g_return_if_fail_warning(nullptr, __func__, #expr);                                          \
      return (val);                                                                                \
    }                                                                                              \
  } while (0)

#endif
