/* SPDX-License-Identifier: MIT */
/*
 * GLib's small blocks (every GObject, list node and GStreamer buffer) for
 * a serving program whose clients come and go. Before 2.76, GLib hands
 * them out from pages of its own, one page per block size at a time, and
 * gives a page back to malloc only once every block on it is free: under a
 * churn of clients the blocks that live longer keep pages partly used, and
 * the heap grew with the clients served (some 30 bytes a client). From
 * 2.76 the blocks are malloc's own, which reuses the space; older GLib
 * does the same with G_SLICE=always-malloc, which it reads once, at its
 * first block, before main.
 */
#ifndef WSPTZMD_HOST_SLICE_ALLOCATOR_H
#define WSPTZMD_HOST_SLICE_ALLOCATOR_H

namespace wsptzmd_host {

/*
 * On a GLib before 2.76, and unless G_SLICE is set already (whatever its
 * value: the caller chose), starts the program again in place with
 * G_SLICE=always-malloc and the same arguments: same process, same
 * descriptors. Call first thing in main, before any thread or output. If
 * the program cannot be started again, it goes on as it was started.
 */
void take_small_blocks_from_malloc(char **argv);

} // namespace wsptzmd_host

#endif
