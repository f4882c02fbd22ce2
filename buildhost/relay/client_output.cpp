// SPDX-License-Identifier: MIT
#include "client_output.h"

#include <ctime>
#include <new>

namespace {

/* Messages written in one call: a document's packets come as one list. */
constexpr guint MESSAGES_AT_ONCE = 32;

/* The Date header as gst-rtsp-server's own writer puts it on a message. */
void add_date(GstRTSPMessage *message)
{
  // strftime would take these names from the process's locale; the Date header needs the English
  // ones whatever the locale is.
  static const char days[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char months[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  char date[64];
  g_snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
             months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Index -1 drops every Date header already on the message, so that it goes out with exactly one.
  gst_rtsp_message_remove_header(message, GST_RTSP_HDR_DATE, -1);
  gst_rtsp_message_add_header(message, GST_RTSP_HDR_DATE, date);
}

/* A reply (or request) written out whole, as the server's own writer
 * would: first line, headers, Content-Length of a body, body. */
void serialize_head(GstRTSPMessage *message, GString *out)
{
  if (message->type == GST_RTSP_MESSAGE_RESPONSE)
    g_string_append_printf(out, "RTSP/%s %d %s\r\n",
                           gst_rtsp_version_as_text(message->type_data.response.version),
                           message->type_data.response.code, message->type_data.response.reason);
  else
    g_string_append_printf(out, "%s %s RTSP/%s\r\n",
                           gst_rtsp_method_as_text(message->type_data.request.method),
                           message->type_data.request.uri,
                           gst_rtsp_version_as_text(message->type_data.request.version));
  add_date(message);
  gst_rtsp_message_append_headers(message, out);
  guint8 *body = nullptr;
  guint size = 0;
  GstBuffer *buffer = nullptr;
  // The body is held either in a GstBuffer or as plain bytes. Its size is needed before any of it
  // is written, since Content-Length comes ahead of the blank line and the body after it.
  if (gst_rtsp_message_has_body_buffer(message)) {
    gst_rtsp_message_get_body_buffer(message, &buffer);
    size = buffer ? static_cast<guint>(gst_buffer_get_size(buffer)) : 0;
  } else {
    gst_rtsp_message_get_body(message, &body, &size);
  }
  if (size > 0)
    g_string_append_printf(out, "Content-Length: %u\r\n", size);
  g_string_append(out, "\r\n");
  if (buffer) {
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      g_string_append_len(out, reinterpret_cast<const char *>(map.data),
                          static_cast<gssize>(map.size));
      gst_buffer_unmap(buffer, &map);
    }
  } else if (size > 0) {
    g_string_append_len(out, reinterpret_cast<const char *>(body), size);
  }
}

/* The frames of consecutive data messages, mapped for one write. */
struct frames {
  guint8 headers[MESSAGES_AT_ONCE][4];
  GstMapInfo maps[MESSAGES_AT_ONCE];
  GstBuffer *buffers[MESSAGES_AT_ONCE];
  // Message i has vectors[2 * i] for its 4-byte header and vectors[2 * i + 1] for its payload.
  // They point into `headers` and the mapped buffers, so they hold only until release().
  GOutputVector vectors[2 * MESSAGES_AT_ONCE];
  guint count = 0;

  // Fills the next slot without checking for room: the caller must write and release once count
  // reaches MESSAGES_AT_ONCE. The payload is not copied, so the message has to outlive the write.
  void add(GstRTSPMessage *message)
  {
    guint8 channel = 0;
    gst_rtsp_message_parse_data(message, &channel);
    guint8 *data = nullptr;
    guint size = 0;
    GstBuffer *buffer = nullptr;
    // Null tells release() that this slot has nothing to unmap, as with a payload of plain bytes.
    buffers[count] = nullptr;
    if (gst_rtsp_message_has_body_buffer(message)) {
      gst_rtsp_message_get_body_buffer(message, &buffer);
      if (buffer && gst_buffer_map(buffer, &maps[count], GST_MAP_READ)) {
        buffers[count] = buffer;
        data = maps[count].data;
        size = static_cast<guint>(maps[count].size);
      }
    } else {
      gst_rtsp_message_get_body(message, &data, &size);
    }
    guint8 *header = headers[count];
    header[0] = '$';
    header[1] = channel;
    // The length goes high byte first: a payload of 1400 bytes (0x0578) gives 0x05, then 0x78.
    header[2] = static_cast<guint8>((size >> 8) & 0xff);
    header[3] = static_cast<guint8>(size & 0xff);
    vectors[2 * count] = {header, 4};
    vectors[2 * count + 1] = {data, size};
    ++count;
  }

  void release()
  {
    for (guint i = 0; i < count; ++i)
      if (buffers[i])
        gst_buffer_unmap(buffers[i], &maps[i]);
    count = 0;
  }
};

gsize size_of(const GOutputVector *vectors, guint count)
{
  gsize size = 0;
  for (guint i = 0; i < count; ++i)
    size += vectors[i].size;
  return size;
}

} // namespace

client_output::client_output(GSocket *client_socket, GSource *wake_source)
    : socket(client_socket), wake(g_source_ref(wake_source))
{
}

client_output::~client_output()
{
  g_source_unref(wake);
}

client_output *client_output::create(GSocket *socket, GSource *wake)
{
  // The box provides the counted memory and the object is constructed in place in it, so it must
  // be released through unref() and not with delete.
  return new (g_atomic_rc_box_alloc(sizeof(client_output))) client_output(socket, wake);
}

void client_output::destroy(gpointer data)
{
  // Runs only the destructor, when the last reference goes; the box frees the memory itself.
  static_cast<client_output *>(data)->~client_output();
}

client_output *client_output::ref()
{
  return static_cast<client_output *>(g_atomic_rc_box_acquire(this));
}

void client_output::unref(gpointer data)
{
  g_atomic_rc_box_release_full(data, destroy);
}

// Called with the lock held. A full socket is no error: the rest stays queued and the result is
// still true. Any other error sets `failed` for good, which also stops later sends.
bool client_output::write_queue()
{
  while (written < queue.size()) {
    GError *error = nullptr;
    const gssize n =
        g_socket_send(socket, queue.data() + written, queue.size() - written, nullptr, &error);
    if (n < 0) {
      const bool blocked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      if (!blocked)
        failed = true;
      break;
    }
    written += static_cast<gsize>(n);
  }
  if (written == queue.size()) {
    queue.clear();
    // Written bytes are cut from the front only once there are QUEUE_LIMIT of them, so that a slow
    // client does not cause the rest to be moved after each small write. With 600 KiB queued and
    // 300 KiB written, the last 300 KiB move to the front.
    written = 0;
  } else if (written >= QUEUE_LIMIT) {
    queue.erase(0, written);
    written = 0;
  }
  return !failed;
}

bool client_output::write_or_queue(GOutputVector *vectors, guint count)
{
  // Only with nothing waiting may bytes go straight to the socket; otherwise they would overtake
  // the queue and break into a half-written message.
  const bool was_empty = written == queue.size();
  gsize sent = 0;
  if (was_empty) {
    GError *error = nullptr;
    const gssize n = g_socket_send_message(socket, nullptr, vectors, static_cast<gint>(count),
                                           nullptr, 0, 0, nullptr, &error);
    if (n < 0) {
      const bool blocked = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      if (!blocked) {
        failed = true;
        return false;
      }
    } else {
      sent = static_cast<gsize>(n);
    }
  }
  // Skips what the socket took and queues the rest. With vectors of 4 and 1000 bytes and 300 sent,
  // the first is used up, 296 count against the second and its last 704 bytes are queued. If
  // nothing was sent, all of it is queued.
  for (guint i = 0; i < count; ++i) {
    if (sent >= vectors[i].size) {
      sent -= vectors[i].size;
      continue;
    }
    queue.append(static_cast<const char *>(vectors[i].buffer) + sent, vectors[i].size - sent);
    sent = 0;
  }
  // The relay watches for room only while it knows of queued bytes, so it is woken when the queue
  // goes from empty to not empty. A ready time of 0 means at once, on the relay's own context.
  if (was_empty && written < queue.size())
    g_source_set_ready_time(wake, 0);
  return true;
}

bool client_output::send(GstRTSPMessage *messages, guint count)
{
  const std::lock_guard<std::mutex> hold(lock);
  bool ok = !closed && !failed;
  frames data;
  for (guint i = 0; ok && i < count; ++i) {
    GstRTSPMessage *message = &messages[i];
    if (gst_rtsp_message_get_type(message) == GST_RTSP_MESSAGE_DATA) {
      data.add(message);
      const bool last =
          i + 1 == count || gst_rtsp_message_get_type(&messages[i + 1]) != GST_RTSP_MESSAGE_DATA;
      // Data is written when a reply follows, at the end of the list or when the slots are full,
      // which keeps the messages in order: 40 data messages in a row go out as 32 and then 8.
      if (last || data.count == MESSAGES_AT_ONCE) {
        const guint vectors = 2 * data.count;
        // The limit is checked before any byte of the batch is taken, so a refused batch leaves no
        // partial frame. With 260000 bytes queued, a batch of 3000 would make 263000, past 262144,
        // and is refused whole.
        ok = queue.size() - written + size_of(data.vectors, vectors) <= QUEUE_LIMIT &&
             write_or_queue(data.vectors, vectors);
        data.release();
      }
      continue;
    }
    GString *head = g_string_new(nullptr);
    serialize_head(message, head);
    // Read before the reply is written and under the same lock, so that a report the client sends
    // right after the reply already finds its channel set up.
    roles.read_replies(reinterpret_cast<const guint8 *>(head->str), head->len);
    GOutputVector vector = {head->str, head->len};
    ok = write_or_queue(&vector, 1);
    g_string_free(head, TRUE);
    replied.store(g_get_monotonic_time(), std::memory_order_relaxed);
  }
  data.release();
  return ok;
}

bool client_output::add(const char *bytes, gsize size)
{
  const std::lock_guard<std::mutex> hold(lock);
  roles.read_replies(reinterpret_cast<const guint8 *>(bytes), size);
  GOutputVector vector = {bytes, size};
  return !closed && !failed && write_or_queue(&vector, 1);
}

bool client_output::flush()
{
  const std::lock_guard<std::mutex> hold(lock);
  return !closed && write_queue();
}

gsize client_output::queued()
{
  const std::lock_guard<std::mutex> hold(lock);
  return queue.size() - written;
}

void client_output::close()
{
  // Taking the lock waits for a write in progress. Later calls see `closed` and leave the socket
  // alone, even if the send function keeps its reference for longer than the relay lives.
  const std::lock_guard<std::mutex> hold(lock);
  closed = true;
}

bool client_output::carries_reports(guint8 channel)
{
  const std::lock_guard<std::mutex> hold(lock);
  return roles.carries_reports(channel);
}
