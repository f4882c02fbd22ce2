/*
 * The library's own messages (null log domain: precondition criticals and
 * the status-cache debug line), captured per thread while a host calls it,
 * so that a failure is reported as one line quoting the reason instead of
 * a raw GLib critical on the terminal. Outside a capture, messages go to
 * whatever handled them before, so a host process keeps its own logging.
 */
#ifndef WSPTZMD_HOST_LIBRARY_MESSAGES_H
#define WSPTZMD_HOST_LIBRARY_MESSAGES_H

#include <glib.h>

class library_message_capture {
public:
  library_message_capture();  /* installs the handler once per process */
  ~library_message_capture(); /* ends the capture on this thread */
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

#endif
