/* SPDX-License-Identifier: MIT */
/*
 * The library's own messages (null log domain: precondition criticals and
 * the status-cache debug line), captured per thread while a host calls it,
 * so that a failure is reported as one line quoting the reason instead of
 * a raw GLib critical on the terminal.
 *
 * The capture changes no process-wide logging: it adds a handler for the
 * null domain and only the two levels the library logs at, and only while
 * some thread of the process is inside a capture; the last capture to end
 * removes it. Every other domain and level, and everything outside a
 * capture, reaches whatever the process set up. A null-domain critical or
 * debug message of another thread that comes while a capture is on goes to
 * GLib's default handler (and so to the process's log writer) with the
 * data it was given: GLib hands out neither the default handler nor the
 * handlers of a domain, so these few can miss a handler of the process's
 * own. Fatal and recursive messages never reach the capture.
 */
#ifndef WSPTZMD_HOST_LIBRARY_MESSAGES_H
#define WSPTZMD_HOST_LIBRARY_MESSAGES_H

#include <glib.h>

namespace wsptzmd_host {

class library_message_capture {
public:
  library_message_capture();  /* starts a capture on this thread */
  ~library_message_capture(); /* ends it */
  library_message_capture(const library_message_capture &) = delete;
  library_message_capture &operator=(const library_message_capture &) = delete;

  /* The last message the library logged on this thread during the capture,
   * or NULL (transfer full: release with g_free). */
  char *take();

private:
  friend struct library_message_capture_access;
  char *last = nullptr;
  library_message_capture *outer = nullptr;
};

} // namespace wsptzmd_host

#endif
