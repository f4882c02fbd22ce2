#include "report.h"

#include <cstdio>
#include <mutex>

namespace {

/* The library logs from whichever thread calls it; only the main thread
 * calls it here, but the lock keeps the record sound regardless. */
std::mutex message_lock;
char *last_message = nullptr;

void keep_message(const gchar *domain, GLogLevelFlags level, const gchar *message,
                  gpointer user_data)
{
  if (domain) {
    g_log_default_handler(domain, level, message, user_data);
    return;
  }
  std::lock_guard<std::mutex> lock(message_lock);
  g_free(last_message);
  last_message = g_strdup(message);
}

} // namespace

void report(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *text = g_strdup_vprintf(format, args);
  va_end(args);
  std::fprintf(stderr, "%s: %s\n", g_get_prgname() ? g_get_prgname() : "wsptzmd-stream", text);
  std::fflush(stderr);
  g_free(text);
}

void capture_library_messages()
{
  g_log_set_default_handler(keep_message, nullptr);
}

char *take_library_message()
{
  std::lock_guard<std::mutex> lock(message_lock);
  char *message = last_message;
  last_message = nullptr;
  return message;
}
