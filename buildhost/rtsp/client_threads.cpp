// SPDX-License-Identifier: MIT
#include "client_threads.h"

#include <condition_variable>
#include <mutex>

// Closes RTSP clients on the threads that serve them. get_thread leaves a reference to its
// thread's main context on the client; rtsp_close_clients finds it there, queues one close per
// client on that context and waits on a shared counter. Each queued close lowers the counter once
// its client is closed. The counter's state is reference counted, so whoever finishes last frees
// it, be it the waiter or a late close.
struct _WsptzmdRtspClientThreads {
  GstRTSPThreadPool parent;
};

G_DEFINE_TYPE(WsptzmdRtspClientThreads, wsptzmd_rtsp_client_threads, GST_TYPE_RTSP_THREAD_POOL)

namespace {

constexpr const char *CLIENT_CONTEXT = "wsptzmd-client-context";

GstRTSPThread *get_thread(GstRTSPThreadPool *pool, GstRTSPThreadType type, GstRTSPContext *ctx)
{
  GstRTSPThread *thread = GST_RTSP_THREAD_POOL_CLASS(wsptzmd_rtsp_client_threads_parent_class)
                              ->get_thread(pool, type, ctx);
  // Limited to client threads: a media thread asked for with the same ctx would otherwise replace
  // the client's context with its own.
  if (thread && type == GST_RTSP_THREAD_TYPE_CLIENT && ctx && ctx->client)
    g_object_set_data_full(G_OBJECT(ctx->client), CLIENT_CONTEXT,
                           g_main_context_ref(thread->context),
                           reinterpret_cast<GDestroyNotify>(g_main_context_unref));
  return thread;
}

/* What the closing thread waits on; shared with every close it has asked
 * for, so that a close that runs after the wait has ended finds it. */
struct closing {
  std::mutex lock;
  std::condition_variable done;
  // Closes queued and not yet finished; read and changed under `lock`.
  guint pending = 0;
  // One for the waiting thread and one for each queued close.
  gatomicrefcount refs;
};

closing *closing_ref(closing *c)
{
  g_atomic_ref_count_inc(&c->refs);
  return c;
}

void closing_unref(closing *c)
{
  if (g_atomic_ref_count_dec(&c->refs))
    delete c;
}

/* Made on the closing thread and read on the client's. Handed over through
 * the main context's own lock, which ThreadSanitizer cannot see; this one
 * it sees. */
std::mutex handoff;

struct client_close {
  GstRTSPClient *client;
  closing *of;
};

gboolean close_on_own_thread(gpointer data)
{
  GstRTSPClient *client;
  closing *of;
  {
    std::lock_guard<std::mutex> hold(handoff);
    client = static_cast<client_close *>(data)->client;
    of = static_cast<client_close *>(data)->of;
  }
  // Runs with no lock held and before the count drops, so a pending of 0 means that each queued
  // close has returned.
  gst_rtsp_client_close(client);
  std::lock_guard<std::mutex> hold(of->lock);
  --of->pending;
  of->done.notify_all();
  return G_SOURCE_REMOVE;
}

void free_client_close(gpointer data)
{
  client_close close;
  {
    std::lock_guard<std::mutex> hold(handoff);
    close = *static_cast<client_close *>(data);
    delete static_cast<client_close *>(data);
  }
  // Dropped outside `handoff`, since the last unref may run the client's whole teardown.
  g_object_unref(close.client);
  closing_unref(close.of);
}

} // namespace

static void wsptzmd_rtsp_client_threads_class_init(WsptzmdRtspClientThreadsClass *klass)
{
  GST_RTSP_THREAD_POOL_CLASS(klass)->get_thread = get_thread;
}

static void wsptzmd_rtsp_client_threads_init(WsptzmdRtspClientThreads *) {}

GstRTSPThreadPool *rtsp_client_threads_new()
{
  return GST_RTSP_THREAD_POOL(g_object_new(WSPTZMD_TYPE_RTSP_CLIENT_THREADS, nullptr));
}

guint rtsp_close_clients(GstRTSPServer *server, gint64 wait_us)
{
  auto *state = new closing;
  g_atomic_ref_count_init(&state->refs);
  GList *clients = gst_rtsp_server_client_filter(server, nullptr, nullptr);
  for (GList *item = clients; item; item = item->next) {
    auto *client = GST_RTSP_CLIENT(item->data);
    auto *context =
        static_cast<GMainContext *>(g_object_get_data(G_OBJECT(client), CLIENT_CONTEXT));
    if (!context) {
      /* Attached to the server's own context, which is this one. */
      gst_rtsp_client_close(client);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(state->lock);
      // Counted before the close is queued: a close that ran first would take the unsigned count
      // below 0. With three queued and one late, pending goes from 3 to 1 and 1 is returned; the
      // late close still has its reference to the state.
      ++state->pending;
    }
    client_close *close;
    {
      std::lock_guard<std::mutex> hold(handoff);
      close = new client_close{GST_RTSP_CLIENT(g_object_ref(client)), closing_ref(state)};
    }
    // Neither lock may be held here: if this thread owns the context, the close runs inside this
    // call and takes both.
    g_main_context_invoke_full(context, G_PRIORITY_HIGH, close_on_own_thread, close,
                               free_client_close);
  }
  g_list_free_full(clients, g_object_unref);
  guint left;
  {
    std::unique_lock<std::mutex> hold(state->lock);
    state->done.wait_for(hold, std::chrono::microseconds(wait_us),
                         [state] { return state->pending == 0; });
    left = state->pending;
  }
  // Comes after the block above has released the lock, as this may delete the mutex.
  closing_unref(state);
  return left;
}
