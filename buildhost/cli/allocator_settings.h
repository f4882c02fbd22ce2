/* SPDX-License-Identifier: MIT */
/*
 * The allocator of a serving program whose clients come and go, set
 * before anything is allocated: both settings are read once, before main.
 *
 * GLib's small blocks (every GObject, list node and GStreamer buffer).
 * Before 2.76, GLib hands them out from pages of its own, one page per
 * block size at a time, and gives a page back to malloc only once every
 * block on it is free: under a churn of clients the blocks that live
 * longer keep pages partly used, and the heap grew with the clients served
 * (some 30 bytes a client). From 2.76 the blocks are malloc's own, which
 * reuses the space; older GLib does the same with G_SLICE=always-malloc.
 *
 * glibc's per-thread cache of freed blocks (up to 7 of each of 64 sizes a
 * thread), which fills slowly with the blocks of the threads that serve a
 * stream's clients and is counted as in use: with it, the bytes in use of
 * a server under a churn of clients grew by 74-84 kB an hour, without it
 * by 1 kB an hour or less. GLIBC_TUNABLES=glibc.malloc.tcache_count=0
 * turns it off.
 */
#ifndef WSPTZMD_HOST_ALLOCATOR_SETTINGS_H
#define WSPTZMD_HOST_ALLOCATOR_SETTINGS_H

namespace wsptzmd_host {

/*
 * Unless the caller has set them (whatever the value: the caller chose),
 * sets G_SLICE=always-malloc on a GLib before 2.76 and
 * GLIBC_TUNABLES=glibc.malloc.tcache_count=0, and if either was set starts
 * the program again in place with the same arguments: same process, same
 * descriptors. Call first thing in main, before any thread or output. If
 * the program cannot be started again, it goes on as it was started.
 */
void settle_allocator(char **argv);

} // namespace wsptzmd_host

#endif
