/* SPDX-License-Identifier: MIT */
/* Heap calls made by the calling thread, counted by the benchmark program's
 * own malloc family. */
#ifndef WSPTZMD_BENCH_ALLOC_COUNT_H
#define WSPTZMD_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {

struct alloc_counts {
  std::uint64_t allocs;   /* new blocks: malloc, calloc, the aligned family, realloc(NULL) */
  std::uint64_t reallocs; /* resizes of an existing block */
  std::uint64_t frees;    /* free of a block (free(NULL) is not counted) */
};

/* The counts of the calling thread since it started. */
alloc_counts current_alloc_counts() noexcept;

} // namespace bench

#endif
