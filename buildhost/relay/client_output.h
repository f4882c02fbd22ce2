// SPDX-License-Identifier: MIT
/*
 * What goes out to one client's socket. gst-rtsp-server's replies and its
 * data over TCP come through the client object's send function (on the
 * clients' thread and on each stream's sending thread) and are written to
 * the client's socket at once, with no hop in between; the little that the
 * server writes on its own end of the relay (the HTTP reply that opens a
 * tunnel) is added by the relay. One queue keeps them in the order they
 * came.
 *
 * A client that does not read holds at most QUEUE_LIMIT bytes: data that
 * would go past it fails to send, and gst-rtsp-server closes that client
 * as it does when its own queue is full. Replies are always queued; the
 * relay reads no more requests from a client while its queue is past the
 * limit, so they stay bounded too.
 *
 * Shared between threads and reference counted (a GLib reference-counted
 * box): the relay holds one reference, the client object's send function
 * another.
 */
#ifndef WSPTZMD_RTSP_CLIENT_OUTPUT_H
#define WSPTZMD_RTSP_CLIENT_OUTPUT_H

#include <atomic>
#include <mutex>
#include <string>

#include <gio/gio.h>
#include <gst/rtsp/gstrtspmessage.h>

#include "channel_roles.h"

class client_output {
public:
  static constexpr gsize QUEUE_LIMIT = 256 * 1024;

  /* Writes to `socket` (not taken: the relay owns it); `wake` (a
   * reference is taken) is made ready whenever bytes are left queued, so
   * that the relay watches the socket for room. Transfer full: release
   * with unref. */
  static client_output *create(GSocket *socket, GSource *wake);
  client_output(const client_output &) = delete;
  client_output &operator=(const client_output &) = delete;

  client_output *ref();
  static void unref(gpointer output);

  /* From the send function: false once closed, on a write error or when
   * data would go past the limit. Replies are read for the channels they
   * set up. */
  bool send(GstRTSPMessage *messages, guint count);
  /* Bytes the server wrote on its own end; false on a write error. */
  bool add(const char *bytes, gsize size);
  /* Writes what is queued, as far as the socket takes it; false on an
   * error. */
  bool flush();
  gsize queued();
  /* No more writes; the socket may be closed after this. */
  void close();

  bool carries_reports(guint8 channel);
  /* Monotonic time of the last reply sent (0: none yet). */
  gint64 last_reply() const { return replied.load(std::memory_order_relaxed); }

private:
  client_output(GSocket *socket, GSource *wake);
  ~client_output();
  static void destroy(gpointer output);
  /* Under the lock: writes `vectors` if nothing is queued, queues the
   * rest. */
  bool write_or_queue(GOutputVector *vectors, guint count);
  bool write_queue();

  std::mutex lock; /* one the thread sanitizer sees */
  GSocket *socket;
  GSource *wake;
  bool closed = false, failed = false;
  std::string queue;
  gsize written = 0; /* of `queue` */
  channel_roles roles;
  std::atomic<gint64> replied{0};
};

#endif
