// SPDX-License-Identifier: MIT
/*
 * The program's malloc, calloc, realloc, free and aligned allocators: they
 * count the call on the calling thread and hand over to the C library's
 * allocator. Defined in the executable, they take the place of the C
 * library's for every shared library too (GLib, libxml2, libstdc++), so a
 * count covers everything a measured call does on the heap.
 *
 * GLib's slice allocator hands out small fixed-size blocks (the GString
 * record, GDateTime) from slabs it keeps per thread, so in its default mode
 * those blocks show up here only when a slab is taken; run with
 * G_SLICE=always-malloc to see every block as a call of its own.
 */
#include "alloc_count.h"

#include <cerrno>
#include <cstddef>

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);
void __libc_free(void *p);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void *__libc_valloc(std::size_t size);
void *__libc_pvalloc(std::size_t size);
}

namespace {

/* Per thread, so that the benchmark's own threads (if any) cannot blur a
 * count, and plain increments: an atomic add would cost the measured calls
 * more than the counting is worth. Constant-initialised, so no allocation is
 * needed to reach it. */
thread_local bench::alloc_counts counts = {0, 0, 0};

bool valid_alignment(std::size_t alignment)
{
  return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

} // namespace

namespace bench {

alloc_counts current_alloc_counts() noexcept
{
  return counts;
}

} // namespace bench

extern "C" {

void *malloc(std::size_t size) noexcept
{
  ++counts.allocs;
  return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept
{
  ++counts.allocs;
  return __libc_calloc(count, size);
}

void *realloc(void *p, std::size_t size) noexcept
{
  if (p)
    ++counts.reallocs;
  else
    ++counts.allocs;
  return __libc_realloc(p, size);
}

void free(void *p) noexcept
{
  if (p)
    ++counts.frees;
  __libc_free(p);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept
{
  ++counts.allocs;
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
  ++counts.allocs;
  return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept
{
  if (!valid_alignment(alignment) || alignment % sizeof(void *) != 0)
    return EINVAL;
  ++counts.allocs;
  void *p = __libc_memalign(alignment, size);
  if (!p)
    return ENOMEM;
  *out = p;
  return 0;
}

void *valloc(std::size_t size) noexcept
{
  ++counts.allocs;
  return __libc_valloc(size);
}

void *pvalloc(std::size_t size) noexcept
{
  ++counts.allocs;
  return __libc_pvalloc(size);
}

} // extern "C"
