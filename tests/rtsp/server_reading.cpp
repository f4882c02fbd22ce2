// SPDX-License-Identifier: MIT
#include "server_reading.h"

#include <sys/socket.h>

#include <algorithm>

#include <gst/gst.h>
#include <gst/rtsp/rtsp.h>

#include "loopback_pair.h"
#include "request_stream.h"

namespace {

/* A connection that reads `bytes`, all written and the writing side shut
 * (transfer full: release with gst_rtsp_connection_free), or null; `peer`
 * is the other end, open for what the connection writes (release it). The
 * server's connections are TCP, whose address it asks for. */
GstRTSPConnection *reading_of(const std::string &bytes, guint body_limit, GSocket **peer)
{
  GSocket *socket = nullptr;
  if (!loopback_pair(G_SOCKET_FAMILY_IPV4, peer, &socket, nullptr))
    return nullptr;
  const int size = 4 * 1024 * 1024;
  setsockopt(g_socket_get_fd(*peer), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  /* Closed with a reset, so that reading after reading (a fuzzer's) leaves
   * no port in TIME_WAIT. */
  const linger at_once = {1, 0};
  for (GSocket *end : {*peer, socket})
    setsockopt(g_socket_get_fd(end), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  gsize written = 0;
  while (written < bytes.size()) {
    const gssize n =
        g_socket_send(*peer, bytes.data() + written, bytes.size() - written, nullptr, nullptr);
    if (n <= 0)
      break;
    written += static_cast<gsize>(n);
  }
  g_socket_shutdown(*peer, FALSE, TRUE, nullptr);
  GstRTSPConnection *conn = nullptr;
  if (written == bytes.size() && gst_rtsp_connection_create_from_socket(
                                     socket, "127.0.0.1", 554, nullptr, &conn) == GST_RTSP_OK)
    gst_rtsp_connection_set_content_length_limit(conn, body_limit);
  g_object_unref(socket);
  return conn;
}

std::string *printed = nullptr;

void print_into(const gchar *text)
{
  *printed += text;
}

/* `text` without the addresses that gst_rtsp_message_dump prints. */
std::string without_addresses(const std::string &text)
{
  std::string kept;
  for (gsize i = 0; i < text.size();) {
    if (text.compare(i, 2, "0x") == 0) {
      i += 2;
      while (i < text.size() && g_ascii_isxdigit(text[i]))
        ++i;
    } else {
      kept += text[i++];
    }
  }
  return kept;
}

/* gst_rtsp_message_dump's text, without addresses or the Content-Length. */
std::string describe(GstRTSPMessage *message)
{
  std::string text;
  printed = &text;
  GPrintFunc previous = g_set_print_handler(print_into);
  gst_rtsp_message_dump(message);
  g_set_print_handler(previous);
  printed = nullptr;
  std::string kept;
  for (gsize at = 0; at < text.size();) {
    gsize end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    if (line.find("key: 'Content-Length'") == std::string::npos)
      kept += line;
  }
  return without_addresses(kept);
}

/* Reads messages from `conn` into `reading` until the end or an error;
 * returns the connection that a POST opened a tunnel on, or null. */
GstRTSPConnection *read_messages(GstRTSPConnection *conn, std::vector<std::string> &reading)
{
  while (true) {
    GstRTSPMessage message = {};
    const GstRTSPResult result =
        gst_rtsp_connection_receive_usec(conn, &message, 5 * G_USEC_PER_SEC);
    if (result == GST_RTSP_OK) {
      reading.push_back(describe(&message));
    } else if (result == GST_RTSP_ETPOST) {
      /* Without a cookie the server has no tunnel to join it to. */
      const gchar *cookie = gst_rtsp_connection_get_tunnelid(conn);
      reading.push_back(std::string("tunnel POST ") + (cookie ? cookie : "without a cookie"));
      gst_rtsp_message_unset(&message);
      return cookie ? conn : nullptr;
    } else if (result == GST_RTSP_ETGET) {
      const gchar *cookie = gst_rtsp_connection_get_tunnelid(conn);
      reading.push_back(std::string("tunnel GET ") + (cookie ? cookie : "without a cookie"));
    } else {
      reading.push_back(result == GST_RTSP_EEOF ? "end" : "error " + std::to_string(result));
      gst_rtsp_message_unset(&message);
      return nullptr;
    }
    gst_rtsp_message_unset(&message);
  }
}

} // namespace

std::vector<std::string> server_reading(const std::string &bytes, guint body_limit)
{
  gst_init(nullptr, nullptr);
  std::vector<std::string> reading;
  GSocket *peer = nullptr, *get_peer = nullptr;
  GstRTSPConnection *conn = reading_of(bytes, body_limit, &peer);
  if (!conn)
    reading.push_back("no connection");
  else if (GstRTSPConnection *post = read_messages(conn, reading)) {
    /* The server joins a POST to the GET of its cookie, and reads the
     * POST's bytes through the GET's connection. */
    const std::string get = std::string("GET / HTTP/1.0\r\nx-sessioncookie: ") +
                            gst_rtsp_connection_get_tunnelid(post) + "\r\n\r\n";
    GstRTSPConnection *get_conn = reading_of(get, body_limit, &get_peer);
    std::vector<std::string> get_reading;
    if (get_conn && !read_messages(get_conn, get_reading) &&
        get_reading.front().rfind("tunnel GET", 0) == 0 &&
        gst_rtsp_connection_do_tunnel(get_conn, post) == GST_RTSP_OK)
      read_messages(get_conn, reading);
    else
      reading.push_back("no tunnel");
    if (get_conn)
      gst_rtsp_connection_free(get_conn);
  }
  if (conn)
    gst_rtsp_connection_free(conn);
  g_clear_object(&peer);
  g_clear_object(&get_peer);
  return reading;
}

namespace {

bool keep_every_frame(guint8, gpointer)
{
  return true;
}

std::string joined(const std::vector<std::string> &reading, gsize count)
{
  std::string text;
  for (gsize i = 0; i < count && i < reading.size(); ++i)
    text += "[" + reading[i] + "] ";
  return text;
}

} // namespace

reading_comparison compare_readings(const std::string &in, guint body_limit)
{
  request_stream stream(body_limit, keep_every_frame, nullptr);
  std::string out;
  stream.feed(reinterpret_cast<const guint8 *>(in.data()), in.size(), out);
  const std::vector<std::string> direct = server_reading(in, body_limit);
  const std::vector<std::string> relayed = server_reading(out, body_limit);
  const auto differ = [&](gsize count) {
    return "relayed " + joined(relayed, count) + "\ndirect " + joined(direct, count);
  };
  if (!stream.refused())
    return {false, relayed == direct ? "" : differ(relayed.size() + direct.size())};
  const gsize refusal = relayed.size() - 1;
  const bool agree = relayed.back().rfind("error ", 0) == 0 && direct.size() > refusal &&
                     std::equal(relayed.begin(), relayed.begin() + refusal, direct.begin());
  return {true, agree ? "" : differ(relayed.size())};
}
