// SPDX-License-Identifier: MIT
#include "library_messages.h"

namespace wsptzmd_host {

/* The handler's way into a capture's record. */
struct library_message_capture_access {
  static void keep(library_message_capture *capture, const char *message)
  {
    g_free(capture->last);
    capture->last = g_strdup(message);
  }
};

namespace {

/* The levels the library logs at. Without G_LOG_FLAG_FATAL and
 * G_LOG_FLAG_RECURSION in the mask, GLib never hands the handler a fatal or
 * recursive message: those go on as they would have. */
constexpr auto LIBRARY_LEVELS =
    static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_DEBUG);

/* The capture in force on this thread, innermost; it links to the outer. */
thread_local library_message_capture *current = nullptr;

void keep_message(const gchar *domain, GLogLevelFlags level, const gchar *message,
                  gpointer user_data)
{
  library_message_capture *capture = current;
  if (!capture) {
    /* Another thread's message while this one captures. */
    g_log_default_handler(domain, level, message, user_data);
    return;
  }
  library_message_capture_access::keep(capture, message);
}

/* How many captures are on in the process, and the handler they share. */
struct installed_handler {
  GMutex lock; /* static storage: zero-filled is initialised */
  unsigned captures = 0;
  guint id = 0;
};

installed_handler &handler()
{
  static installed_handler the_handler;
  return the_handler;
}

void capture_began()
{
  installed_handler &h = handler();
  g_mutex_lock(&h.lock);
  if (h.captures++ == 0)
    h.id = g_log_set_handler(nullptr, LIBRARY_LEVELS, keep_message, nullptr);
  g_mutex_unlock(&h.lock);
}

void capture_ended()
{
  installed_handler &h = handler();
  g_mutex_lock(&h.lock);
  if (--h.captures == 0) {
    g_log_remove_handler(nullptr, h.id);
    h.id = 0;
  }
  g_mutex_unlock(&h.lock);
}

} // namespace

library_message_capture::library_message_capture()
{
  outer = current;
  current = this;
  capture_began();
}

library_message_capture::~library_message_capture()
{
  capture_ended();
  current = outer;
  g_free(last);
}

char *library_message_capture::take()
{
  char *message = last;
  last = nullptr;
  return message;
}

} // namespace wsptzmd_host
