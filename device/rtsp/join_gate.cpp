// SPDX-License-Identifier: MIT
#include "join_gate.h"

#include <new>

#include <gst/video/video.h>

struct join_gate {
  GMutex lock;
  GCond emptied;
  GstPad *source_pad; /* the payloader's, where a key unit is asked */
  gulong document_probe, packets_probe, key_unit_probe;
  GstPad *sink_pad;
  GstClock *clock; /* the system clock, on which key units are timed */

  /* Under the lock. Only change documents are counted: a full status on
   * its way when a transport is added does no harm. */
  guint entering = 0;  /* changes let in, not yet out of the payloader */
  guint in_flight = 0; /* their packet lists, not yet released by every sink */
  guint joining = 0;   /* PLAYs begun whose transport may not be active yet */
  guint waiting = 0;   /* active transports whose full status has not passed */
  /* The source's cadence, as its changes show it: the system clock's time
   * of the last change, and the interval. */
  GstClockTime last_change = GST_CLOCK_TIME_NONE, last_change_pts = GST_CLOCK_TIME_NONE;
  GstClockTime interval = 100 * GST_MSECOND;
  GstClockID later = nullptr; /* the one key unit that every ask waits for */
};

GST_DEBUG_CATEGORY_STATIC(join_gate_debug);
#define GST_CAT_DEFAULT join_gate_debug

namespace {

/* How long a PLAY waits for the sending path to be clear of changes: it
 * holds up the clients' thread. A full status asked for clears it within
 * a sample; only a sink that cannot send, or a sampling interval longer
 * than this, makes it wait that long. */
constexpr gint64 EMPTY_WAIT_US = 300 * G_TIME_SPAN_MILLISECOND;

/* Every client that starts playing asks for a full status, which every
 * other client receives too. The source takes a sample at once when asked,
 * so a full status per join would be a document more for everybody, and
 * a burst of N joins N more. The asks are held instead until just before
 * the source's next sample is due, and answered by one key unit: that
 * sample is the full status, for every ask since the last, and the source
 * sends no more documents than its samples. So that a PLAY waits less
 * than its bound above, and a slow source's joiners are not kept waiting,
 * an ask is held at most KEY_UNIT_HOLD_MAX. */
constexpr GstClockTime KEY_UNIT_HOLD_MAX = 200 * GST_MSECOND;
/* How long before the sample the key unit goes: the source must have it
 * before it wakes for the sample, or it samples twice; and every key unit
 * moves the cadence on by as much, which a burst adds up. */
constexpr GstClockTime KEY_UNIT_AHEAD_MAX = 500 * GST_USECOND;

/* Marks the key unit that the gate sends in answer, which passes. */
constexpr const char *SHARED_KEY_UNIT = "wsptzmd-shared";

constexpr const char *CLIENT_JOINING = "wsptzmd-join-gate";

/* A quark without a guarded static: the helper needs no C++ runtime. */
G_DEFINE_QUARK(wsptzmd - join - gate - in - flight, in_flight)

join_gate *gate_ref(join_gate *gate)
{
  return static_cast<join_gate *>(g_atomic_rc_box_acquire(gate));
}

void gate_clear(gpointer data)
{
  auto *gate = static_cast<join_gate *>(data);
  gst_object_unref(gate->source_pad);
  gst_object_unref(gate->sink_pad);
  gst_object_unref(gate->clock);
  g_mutex_clear(&gate->lock);
  g_cond_clear(&gate->emptied);
  gate->~join_gate();
}

void gate_release(gpointer data)
{
  g_atomic_rc_box_release_full(data, gate_clear);
}

/* The payloader's input: a change document passes only when no client is
 * joining and every joined client has had its full status. The source
 * marks a change as a delta unit. */
GstPadProbeReturn on_document(GstPad *, GstPadProbeInfo *info, gpointer data)
{
  auto *gate = static_cast<join_gate *>(data);
  GstBuffer *document = GST_PAD_PROBE_INFO_BUFFER(info);
  const bool full = !GST_BUFFER_FLAG_IS_SET(document, GST_BUFFER_FLAG_DELTA_UNIT);
  const GstClockTime at = GST_BUFFER_PTS(document);
  g_mutex_lock(&gate->lock);
  /* Changes come at the source's cadence; a full status may come early,
   * when it was asked for, and starts the cadence again. */
  if (!full && GST_CLOCK_TIME_IS_VALID(at) && GST_CLOCK_TIME_IS_VALID(gate->last_change_pts) &&
      at > gate->last_change_pts)
    gate->interval = at - gate->last_change_pts;
  gate->last_change_pts = at;
  gate->last_change = gst_clock_get_time(gate->clock);
  if (full)
    gate->waiting = 0;
  const bool pass = full || (gate->joining == 0 && gate->waiting == 0);
  /* The payloader sends nothing for an empty buffer. */
  if (pass && !full && gst_buffer_get_size(document) > 0)
    ++gate->entering;
  GST_DEBUG("%s document at %" G_GINT64_FORMAT ": %s (joining %u, waiting %u)",
            full ? "full" : "change", g_get_real_time(), pass ? "passes" : "held back",
            gate->joining, gate->waiting);
  g_mutex_unlock(&gate->lock);
  return pass ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

/*
 * A change's packets are sent everywhere once the last sink lets go of
 * their list. gst-rtsp-server's sinks keep the list they sent last until
 * the next (the UDP sink as its last sample, which the server reads for
 * the RTP-Info of a PLAY reply; the TCP appsink until its sending thread
 * pulls the next): the next document out, then, has cleared the sending
 * path of this one. While the gate is closed that is a full status.
 */
void on_packets_sent(gpointer data)
{
  auto *gate = static_cast<join_gate *>(data);
  g_mutex_lock(&gate->lock);
  GST_LOG("packets sent, %u in flight", gate->in_flight - 1);
  if (--gate->in_flight == 0 && gate->entering == 0)
    g_cond_broadcast(&gate->emptied);
  g_mutex_unlock(&gate->lock);
  gate_release(gate);
}

GstPadProbeReturn on_packets(GstPad *, GstPadProbeInfo *info, gpointer data)
{
  auto *gate = static_cast<join_gate *>(data);
  g_mutex_lock(&gate->lock);
  const bool counted = gate->entering > 0;
  if (counted) {
    --gate->entering;
    ++gate->in_flight;
  }
  g_mutex_unlock(&gate->lock);
  if (counted)
    gst_mini_object_set_qdata(static_cast<GstMiniObject *>(info->data), in_flight_quark(),
                              gate_ref(gate), on_packets_sent);
  return GST_PAD_PROBE_OK;
}

void ask_full_status(join_gate *gate, bool answer = false)
{
  GstEvent *event = gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0);
  if (answer)
    gst_structure_set(gst_event_writable_structure(event), SHARED_KEY_UNIT, G_TYPE_BOOLEAN, TRUE,
                      nullptr);
  gst_pad_send_event(gate->source_pad, event);
}

/* On the system clock's thread, whatever main loop the program runs. */
gboolean send_shared_key_unit(GstClock *, GstClockTime, GstClockID id, gpointer data)
{
  auto *gate = static_cast<join_gate *>(data);
  g_mutex_lock(&gate->lock);
  const bool current = gate->later == id;
  if (current)
    gate->later = nullptr;
  g_mutex_unlock(&gate->lock);
  if (!current)
    return TRUE;
  gst_clock_id_unref(id);
  ask_full_status(gate, true);
  return TRUE;
}

/*
 * Every ask for a full status, whoever makes it (a PLAY, the gate, a
 * request of the service), comes here on its way up to the source, and is
 * answered by the one key unit that goes just before the next sample (see
 * KEY_UNIT_HOLD_MAX). When the cadence is not known, or the sample is
 * overdue (a fault), the key unit goes at once.
 */
GstPadProbeReturn on_key_unit(GstPad *, GstPadProbeInfo *info, gpointer data)
{
  auto *gate = static_cast<join_gate *>(data);
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!gst_video_event_is_force_key_unit(event))
    return GST_PAD_PROBE_OK;
  const GstStructure *fields = gst_event_get_structure(event);
  if (fields && gst_structure_has_field(fields, SHARED_KEY_UNIT))
    return GST_PAD_PROBE_OK;
  const GstClockTime now = gst_clock_get_time(gate->clock);
  g_mutex_lock(&gate->lock);
  if (!gate->later) {
    GstClockTime when = now;
    if (GST_CLOCK_TIME_IS_VALID(gate->last_change)) {
      const GstClockTime due = gate->last_change + gate->interval;
      const GstClockTime ahead = MIN(KEY_UNIT_AHEAD_MAX, gate->interval / 8);
      if (due > now + ahead)
        when = MIN(due - ahead, now + KEY_UNIT_HOLD_MAX);
    }
    gate->later = gst_clock_new_single_shot_id(gate->clock, when);
    gst_clock_id_wait_async(gate->later, send_shared_key_unit, gate_ref(gate), gate_release);
    GST_DEBUG("key unit asked, sent in %" GST_TIME_FORMAT, GST_TIME_ARGS(when - now));
  }
  g_mutex_unlock(&gate->lock);
  return GST_PAD_PROBE_DROP;
}

/* After the PLAY request was handled: if it failed, the client is not
 * joining any more. Change documents may have been held back meanwhile,
 * so the others get a full status. */
gboolean after_play(gpointer data)
{
  auto *client = static_cast<GstRTSPClient *>(data);
  auto *gate = static_cast<join_gate *>(g_object_steal_data(G_OBJECT(client), CLIENT_JOINING));
  if (gate) {
    g_mutex_lock(&gate->lock);
    --gate->joining;
    g_mutex_unlock(&gate->lock);
    ask_full_status(gate);
    gate_release(gate);
  }
  return G_SOURCE_REMOVE;
}

} // namespace

join_gate *join_gate_new(GstElement *payloader)
{
  g_autoptr(GstPad) sink = gst_element_get_static_pad(payloader, "sink");
  g_autoptr(GstPad) source = gst_element_get_static_pad(payloader, "src");
  if (!sink || !source)
    return nullptr;
  GST_DEBUG_CATEGORY_INIT(join_gate_debug, "wsptzmd-join-gate", 0, "the RTSP join gate");
  auto *gate = new (g_atomic_rc_box_alloc0(sizeof(join_gate))) join_gate{};
  g_mutex_init(&gate->lock);
  g_cond_init(&gate->emptied);
  gate->sink_pad = GST_PAD(g_steal_pointer(&sink));
  gate->clock = gst_system_clock_obtain();
  gate->source_pad = GST_PAD(g_steal_pointer(&source));
  gate->document_probe = gst_pad_add_probe(gate->sink_pad, GST_PAD_PROBE_TYPE_BUFFER, on_document,
                                           gate_ref(gate), gate_release);
  gate->packets_probe = gst_pad_add_probe(
      gate->source_pad,
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      on_packets, gate_ref(gate), gate_release);
  gate->key_unit_probe = gst_pad_add_probe(gate->source_pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
                                           on_key_unit, gate_ref(gate), gate_release);
  return gate;
}

void join_gate_unref(join_gate *gate)
{
  if (!gate)
    return;
  gst_pad_remove_probe(gate->sink_pad, gate->document_probe);
  gst_pad_remove_probe(gate->source_pad, gate->packets_probe);
  gst_pad_remove_probe(gate->source_pad, gate->key_unit_probe);
  g_mutex_lock(&gate->lock);
  GstClockID later = gate->later;
  gate->later = nullptr;
  g_mutex_unlock(&gate->lock);
  if (later) {
    gst_clock_id_unschedule(later);
    gst_clock_id_unref(later);
  }
  gate_release(gate);
}

void join_gate_begin_play(join_gate *gate, GstRTSPClient *client)
{
  g_return_if_fail(gate != nullptr);
  /* A second PLAY of the same client before the first was handled is not
   * possible: requests are handled one after the other. */
  if (g_object_get_data(G_OBJECT(client), CLIENT_JOINING))
    return;
  g_mutex_lock(&gate->lock);
  ++gate->joining;
  const bool clear = gate->entering + gate->in_flight == 0;
  g_mutex_unlock(&gate->lock);
  if (!clear)
    ask_full_status(gate);
  g_mutex_lock(&gate->lock);
  const gint64 until = g_get_monotonic_time() + EMPTY_WAIT_US;
  while (gate->entering + gate->in_flight > 0)
    if (!g_cond_wait_until(&gate->emptied, &gate->lock, until))
      break;
  GST_DEBUG("client %p joining at %" G_GINT64_FORMAT ", %u changes entering, %u in flight",
            static_cast<void *>(client), g_get_real_time(), gate->entering, gate->in_flight);
  g_mutex_unlock(&gate->lock);
  g_object_set_data_full(G_OBJECT(client), CLIENT_JOINING, gate_ref(gate), gate_release);

  GSource *after = g_idle_source_new();
  g_source_set_priority(after, G_PRIORITY_HIGH);
  g_source_set_callback(after, after_play, g_object_ref(client), g_object_unref);
  /* On the context that handles the client's requests: it runs once this
   * PLAY has been handled. */
  GSource *current = g_main_current_source();
  g_source_attach(after, current ? g_source_get_context(current) : nullptr);
  g_source_unref(after);
}

void join_gate_played(GstRTSPClient *client)
{
  auto *gate = static_cast<join_gate *>(g_object_steal_data(G_OBJECT(client), CLIENT_JOINING));
  if (!gate)
    return;
  g_mutex_lock(&gate->lock);
  --gate->joining;
  ++gate->waiting;
  GST_DEBUG("client %p playing at %" G_GINT64_FORMAT, static_cast<void *>(client),
            g_get_real_time());
  g_mutex_unlock(&gate->lock);
  gate_release(gate);
}
