// SPDX-License-Identifier: MIT
#include "loopback_pair.h"

// Makes two connected TCP sockets within one process by connecting to a short-lived listener on
// the loopback address. Since others can reach that listener, the accepted connection is matched
// by port_of(): its remote port must equal the local port of our connecting socket. The listener
// is closed on every path, and the two sockets are either both returned or both cleared.
guint port_of(GSocketAddress *address)
{
  return G_IS_INET_SOCKET_ADDRESS(address)
             ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
             : 0;
}

/* A listener of its own on a free port, taken down at once, and only the
 * connection that came from `ours` kept: another process may connect to
 * the port in the meantime. */
bool loopback_pair(GSocketFamily family, GSocket **ours, GSocket **theirs, GError **error)
{
  *ours = *theirs = nullptr;
  GInetAddress *loopback = g_inet_address_new_loopback(family);
  // Port 0 lets the system choose a free one, which is read back from the bound listener below.
  GSocketAddress *any_port = g_inet_socket_address_new(loopback, 0);
  g_object_unref(loopback);
  GSocket *listener = g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error);
  bool paired = false;
  if (listener && g_socket_bind(listener, any_port, FALSE, error) &&
      g_socket_listen(listener, error)) {
    GSocketAddress *where = g_socket_get_local_address(listener, error);
    *ours =
        where ? g_socket_new(family, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error) : nullptr;
    if (*ours && g_socket_connect(*ours, where, nullptr, error)) {
      GSocketAddress *from = g_socket_get_local_address(*ours, error);
      const guint from_port = from ? port_of(from) : 0;
      // Four accepts at most: a stranger's connection is closed and the next one tried.
      for (int tries = 0; from && !paired && tries < 4; ++tries) {
        *theirs = g_socket_accept(listener, nullptr, error);
        if (!*theirs)
          break;
        GSocketAddress *peer = g_socket_get_remote_address(*theirs, nullptr);
        paired = peer && port_of(peer) == from_port;
        if (peer)
          g_object_unref(peer);
        if (!paired) {
          g_socket_close(*theirs, nullptr);
          g_clear_object(theirs);
        }
      }
      if (from)
        g_object_unref(from);
    }
    if (where)
      g_object_unref(where);
  }
  g_object_unref(any_port);
  if (listener) {
    g_socket_close(listener, nullptr);
    g_object_unref(listener);
  }
  if (!paired) {
    // Set only if no call before it gave a reason, as when all four connections were strangers.
    if (error && !*error)
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "no loopback connection");
    g_clear_object(ours);
    g_clear_object(theirs);
  }
  return paired;
}
