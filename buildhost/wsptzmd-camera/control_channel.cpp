// SPDX-License-Identifier: MIT
#include "control_channel.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <glib/gstdio.h>

#include "report.h"

using namespace wsptzmd_host;

namespace {

/* How long an answer may wait for a socket client that does not read. */
constexpr guint ANSWER_TIMEOUT_S = 5;
// This does not limit a line: one that spans several reads is joined in the reader's pending text.
constexpr gsize READ_CHUNK = 4096;

/* One source of lines: standard input, or one client of the socket. */
struct reader {
  // Takes over the caller's references to the connection and both streams; the destructor releases
  // them.
  reader(control_channel::state *s, GIOStream *c, GInputStream *i, GOutputStream *o)
      : owner(s), connection(c), in(i), out(o)
  {
  }
  // A read in flight holds this object's address and writes into its chunk, so a reader can be
  // neither copied nor moved.
  reader(const reader &) = delete;
  reader &operator=(const reader &) = delete;

  control_channel::state *owner;
  GIOStream *connection; /* null for standard input */
  GInputStream *in;
  GOutputStream *out;
  // The bytes after the last newline, kept until the rest of their line arrives.
  std::string pending;
  bool discarding = false; /* inside a line that was refused as too long */
  char chunk[READ_CHUNK];

  ~reader()
  {
    g_clear_object(&in);
    g_clear_object(&out);
    // Closed explicitly, so the client sees the end even if something else still holds a reference
    // to the connection.
    if (connection)
      g_io_stream_close(connection, nullptr, nullptr);
    g_clear_object(&connection);
  }
};

} // namespace

// What the callbacks share. They hold plain pointers to it, so it has to outlive every pending
// read; the channel's destructor sees to that.
struct control_channel::state {
  camera_controls &controls;
  // Keeps the context of the creating thread, because the destructor has to run that same one to
  // finish the reads.
  GMainContext *context = g_main_context_ref_thread_default();
  GCancellable *cancel = g_cancellable_new();
  std::string socket_path; /* empty: standard input */
  GSocketService *service = nullptr;
  /* Each with a read in flight, which drops it when it ends. */
  std::vector<std::unique_ptr<reader>> readers;

  explicit state(camera_controls &c) : controls(c) {}
  ~state()
  {
    if (service) {
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
    }
    g_object_unref(cancel);
    g_main_context_unref(context);
  }
};

namespace {

void read_more(reader *r);

// Writes synchronously, so the main loop stands still until the answer is taken. A failure is only
// reported: the reader stays until its read ends.
void write_answer(reader *r, const std::string &text)
{
  const std::string line = text + "\n";
  g_autoptr(GError) error = nullptr;
  if (!g_output_stream_write_all(r->out, line.data(), line.size(), nullptr, nullptr, &error) ||
      !g_output_stream_flush(r->out, nullptr, &error))
    report("control: cannot answer: %s", escape_input(error->message, 200).c_str());
}

void take_line(reader *r, std::string line)
{
  // Lets clients end lines with CR LF. A line of nothing but blanks gets no answer at all.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.find_first_not_of(" \t") == std::string::npos)
    return;
  write_answer(r, run_control_command(r->owner->controls, line.data(), line.size()));
}

// Cuts the stream into lines wherever the reads happen to split it: "ab" and then "c\nd" give the
// line "abc" and leave "d" pending.
void take_bytes(reader *r, const char *bytes, gsize length)
{
  r->pending.append(bytes, length);
  std::size_t end;
  while ((end = r->pending.find('\n')) != std::string::npos) {
    std::string line = r->pending.substr(0, end);
    r->pending.erase(0, end + 1);
    // This newline ends the refused line. Its tail is thrown away, and the next line is handled as
    // usual.
    if (r->discarding)
      r->discarding = false;
    else
      take_line(r, std::move(line));
  }
  // Complete lines are gone by now, so only an unfinished one is measured. The refusal is answered
  // once; further pieces of that line are dropped in silence until its newline comes.
  if (r->pending.size() > MAX_CONTROL_LINE) {
    if (!r->discarding) {
      report("control: refused a line longer than %zu bytes", MAX_CONTROL_LINE);
      write_answer(r, "{\"ok\":false,\"error\":\"line longer than " +
                          std::to_string(MAX_CONTROL_LINE) + " bytes\"}");
    }
    r->discarding = true;
    r->pending.clear();
  }
}

// Destroys the reader, so the caller must not touch it afterwards.
void drop(reader *r)
{
  auto &all = r->owner->readers;
  all.erase(std::remove_if(all.begin(), all.end(), [r](const auto &p) { return p.get() == r; }),
            all.end());
}

void bytes_read(GObject *stream, GAsyncResult *result, gpointer data)
{
  auto *r = static_cast<reader *>(data);
  g_autoptr(GError) error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, &error);
  // Zero is the end of the stream and a negative count an error or a cancelled read; all of these
  // end the reader.
  if (n > 0) {
    take_bytes(r, r->chunk, static_cast<gsize>(n));
    // The next read is asked for only after the bytes are used, because it writes into the same
    // chunk.
    read_more(r);
    return;
  }
  if (!r->connection && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    report("control: standard input closed");
  drop(r);
}

void read_more(reader *r)
{
  g_input_stream_read_async(r->in, r->chunk, sizeof r->chunk, G_PRIORITY_DEFAULT, r->owner->cancel,
                            bytes_read, r);
}

void add_reader(control_channel::state *s, GIOStream *connection, GInputStream *in,
                GOutputStream *out)
{
  s->readers.push_back(std::make_unique<reader>(s, connection, in, out));
  read_more(s->readers.back().get());
}

gboolean client_came(GSocketService *, GSocketConnection *connection, GObject *, gpointer data)
{
  auto *s = static_cast<control_channel::state *>(data);
  if (s->readers.size() >= MAX_CONTROL_CLIENTS) {
    report("control: refused a client: %u are connected", MAX_CONTROL_CLIENTS);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  // Limits the blocking write of an answer; without it a client that never reads could hold up the
  // whole main loop.
  g_socket_set_timeout(g_socket_connection_get_socket(connection), ANSWER_TIMEOUT_S);
  // The signal lends the connection for the length of this call, and the connection lends its
  // streams, so the reader needs a reference of its own to each.
  GIOStream *stream = G_IO_STREAM(g_object_ref(connection));
  add_reader(s, stream, G_INPUT_STREAM(g_object_ref(g_io_stream_get_input_stream(stream))),
             G_OUTPUT_STREAM(g_object_ref(g_io_stream_get_output_stream(stream))));
  return TRUE;
}

bool listen_at(control_channel::state *s, const std::string &path, GError **error)
{
  /* A path that is there already may be another program's: never
   * removed, the tester chooses another. */
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_EXISTS, "%s exists", path.c_str());
    return false;
  }
  g_autoptr(GSocketAddress) address = g_unix_socket_address_new(path.c_str());
  s->service = g_socket_service_new();
  /* The socket is made for its owner alone, with no moment in which
   * another user could connect. */
  const mode_t saved = umask(0177);
  const bool bound =
      g_socket_listener_add_address(G_SOCKET_LISTENER(s->service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, error);
  // The mask belongs to the whole process, so it is put back whether or not the bind worked. While
  // set, it cuts a mode of 0777 down to 0600.
  umask(saved);
  if (!bound)
    return false;
  // Noted only once the bind has made the socket, so the channel's destructor never removes a file
  // that was there before.
  s->socket_path = path;
  g_signal_connect(s->service, "incoming", G_CALLBACK(client_came), s);
  g_socket_service_start(s->service);
  return true;
}

} // namespace

control_channel::control_channel(std::unique_ptr<state> s) : self(std::move(s)) {}

std::unique_ptr<control_channel> control_channel::start(const std::string &where,
                                                        camera_controls &controls, GError **error)
{
  auto s = std::make_unique<state>(controls);
  if (where == "-") {
    // FALSE leaves descriptors 0 and 1 open when the streams are released, since the rest of the
    // program still uses standard output.
    add_reader(s.get(), nullptr, g_unix_input_stream_new(0, FALSE),
               g_unix_output_stream_new(1, FALSE));
  } else if (where.empty() || where.size() > 100) {
    // The system's socket address has a short fixed field for the path, 108 bytes on Linux with
    // the closing null, so 100 always fit.
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT,
                "a socket path needs 1 to 100 bytes");
    return nullptr;
  } else if (!listen_at(s.get(), where, error)) {
    return nullptr;
  }
  return std::make_unique<control_channel>(std::move(s));
}

control_channel::~control_channel()
{
  /* A cancelled read still calls back, and drops its reader then. */
  g_cancellable_cancel(self->cancel);
  // Freeing the readers directly would leave pending callbacks with dangling pointers. Other
  // sources of this context can run here too, so what they use must still exist, and this has to
  // happen on the thread that runs the context.
  while (!self->readers.empty())
    g_main_context_iteration(self->context, TRUE);
  if (!self->socket_path.empty())
    g_unlink(self->socket_path.c_str());
}
