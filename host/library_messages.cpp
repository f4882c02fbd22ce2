#include "library_messages.h"

#include <atomic>

/* The handler's way into a capture's record. */
struct library_message_capture_access {
  static void keep(library_message_capture *capture, const char *message)
  {
    g_free(capture->last);
    capture->last = g_strdup(message);
  }
};

namespace {

/* The capture in force on this thread, innermost; it links to the outer. */
thread_local library_message_capture *current = nullptr;

std::atomic<GLogFunc> previous_handler{g_log_default_handler};

void keep_message(const gchar *domain, GLogLevelFlags level, const gchar *message,
                  gpointer user_data)
{
  library_message_capture *capture = current;
  /* Only the library's own messages (null domain) on a capturing thread;
   * recursion and fatal messages go on as they would have. */
  if (domain || !capture || (level & (G_LOG_FLAG_RECURSION | G_LOG_FLAG_FATAL)) != 0) {
    previous_handler.load()(domain, level, message, user_data);
    return;
  }
  library_message_capture_access::keep(capture, message);
}

void install_handler()
{
  /* Once per process, safe from any thread. GLib does not hand back the
   * previous handler's data; the handlers it ships take none. */
  static const bool installed = [] {
    previous_handler.store(g_log_set_default_handler(keep_message, nullptr));
    return true;
  }();
  (void)installed;
}

} // namespace

library_message_capture::library_message_capture()
{
  install_handler();
  outer = current;
  current = this;
}

library_message_capture::~library_message_capture()
{
  current = outer;
  g_free(last);
}

char *library_message_capture::take()
{
  char *message = last;
  last = nullptr;
  return message;
}
