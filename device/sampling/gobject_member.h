/* SPDX-License-Identifier: MIT */
/*
 * C++ state inside a GObject. GLib allocates an instance struct
 * zero-filled and frees it without running a C++ constructor or
 * destructor, so an instance struct holds its C++ state as members (a
 * std::unique_ptr to what lives from start to stop, a value that lives as
 * long as the object) that the type's _init constructs in place and its
 * finalize destroys, with these two and nowhere else; in between they own
 * what they hold as they would anywhere.
 */
#ifndef WSPTZMD_HOST_GOBJECT_MEMBER_H
#define WSPTZMD_HOST_GOBJECT_MEMBER_H

#include <new>

namespace wsptzmd_host {

template <typename T> void construct_member(T *member)
{
  ::new (static_cast<void *>(member)) T();
}

template <typename T> void destroy_member(T *member) noexcept
{
  member->~T();
}

} // namespace wsptzmd_host

#endif
