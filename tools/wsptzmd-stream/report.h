/* What the program tells its user on stderr, and what the library logged. */
#ifndef WSPTZMD_STREAM_REPORT_H
#define WSPTZMD_STREAM_REPORT_H

#include <glib.h>

/* Exit codes. */
constexpr int EXIT_RUN_FAILURE = 1;
constexpr int EXIT_USAGE = 2;

/* One line on stderr, prefixed with the program name. */
void report(const char *format, ...) G_GNUC_PRINTF(1, 2);

/*
 * Keeps the library's messages (null log domain) instead of printing them,
 * so that a failed call is reported as one line that quotes the reason.
 * Messages of other domains go to GLib's default handler.
 */
void capture_library_messages();

/* The last message the library logged since the previous call, or NULL
 * (transfer full: release with g_free). */
char *take_library_message();

#endif
