// SPDX-License-Identifier: MIT
#include "wsptzmd_src.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <gst/video/video-event.h>

#include "caps.h"
#include "host_limits.h"
#include "gobject_member.h"
#include "handle_ptr.h"
#include "host_loop.h"
#include "library_messages.h"
#include "metadata_stream.h"
#include "quoted_input.h"
#include "spaces.h"

using namespace wsptzmd_host;

GST_DEBUG_CATEGORY_STATIC(wsptzmd_src_debug);
#define GST_CAT_DEFAULT wsptzmd_src_debug

namespace {

constexpr guint DEFAULT_GROUP = 1;
constexpr guint DEFAULT_FILTER = WSPTZMD_FILTER_STATUS | WSPTZMD_FILTER_POSITION;

enum {
  PROP_0,
  PROP_GROUP,
  PROP_PANTILT_SPACE,
  PROP_ZOOM_SPACE,
  PROP_FILTER,
  PROP_INTERVAL,
  PROP_REFRESH,
};

/* Where the sampler's documents and fault reports go: the document into a
 * buffer that create() pushes, a fault onto the bus as a warning. */
class document_sink final : public host_sink {
public:
  explicit document_sink(GstElement *owner) : element(owner) {}
  ~document_sink() override { gst_clear_buffer(&document); }
  document_sink(const document_sink &) = delete;
  document_sink &operator=(const document_sink &) = delete;

  /* The sample's time is in the document; the buffer's is the running
   * time, set by create(). */
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  bool deliver(const char *fragment, bool full_status, const GTimeVal &) override
  {
    gst_clear_buffer(&document);
    char *text = metadata_document(fragment);
    document = gst_buffer_new_wrapped(text, std::strlen(text));
    full = full_status;
    return true;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS

  void fault_began(const char *reason) override
  {
    GST_ELEMENT_WARNING_WITH_DETAILS(
        element, RESOURCE, READ, ("PTZ status fault: %s", reason),
        ("no documents until the fault ends; a full status follows it"),
        ("fault", G_TYPE_STRING, "began", "reason", G_TYPE_STRING, reason, nullptr));
  }

  void fault_ended(gint64 lasted_us, guint64 skipped) override
  {
    const double lasted_s = static_cast<double>(lasted_us) / G_USEC_PER_SEC;
    GST_ELEMENT_WARNING_WITH_DETAILS(element, RESOURCE, READ,
                                     ("PTZ status fault over after %.1f s, %" G_GUINT64_FORMAT
                                      " samples skipped",
                                      lasted_s, skipped),
                                     ("the next document is a full status"),
                                     ("fault", G_TYPE_STRING, "ended", "lasted-us", G_TYPE_INT64,
                                      lasted_us, "skipped", G_TYPE_UINT64, skipped, nullptr));
  }

  /* The document of the last step that delivered one (transfer full). */
  GstBuffer *take_document()
  {
    GstBuffer *taken = document;
    document = nullptr;
    return taken;
  }
  bool last_was_full() const { return full; }

private:
  GstElement *element;
  GstBuffer *document = nullptr;
  bool full = false;
};

/* What lives from start() to stop(): the library's handle and the loop
 * over it, both replaced when the filter changes. */
struct session {
  session(guint32 group_number, std::string pantilt_uri, std::string zoom_uri, GstElement *element)
      : group(group_number), pantilt(std::move(pantilt_uri)), zoom(std::move(zoom_uri)),
        sink(element)
  {
  }
  session(const session &) = delete;
  session &operator=(const session &) = delete;

  /* Samples through `h` (taken over) from now on; its first document is a
   * full status. */
  void use(handle_ptr h)
  {
    sampler = std::make_unique<host_sampler>(h.get(), group);
    handle = std::move(h);
  }

  const guint32 group;
  const std::string pantilt, zoom; /* full URIs */
  handle_ptr handle;
  std::unique_ptr<host_sampler> sampler; /* over `handle`, so it goes first */
  document_sink sink;
  GstClockTime period = 0;
  GstClockTime refresh = 0;                            /* 0: off */
  GstClockTime next_sample = GST_CLOCK_TIME_NONE;      /* running time; none: at once */
  GstClockTime last_full_status = GST_CLOCK_TIME_NONE; /* running time */
  /* A filter set while playing that no handle has taken yet. */
  bool filter_pending = false;
  wsptzmd_filter pending_filter = {TRUE, TRUE};
  bool filter_failure_posted = false;
};

} // namespace

struct _WsptzmdSrc {
  GstPushSrc parent;

  /* Properties, under the object lock; read at start, the filter also
   * while playing. */
  guint group;
  gchar *pantilt_space;
  gchar *zoom_space;
  guint filter;
  guint interval_ms;
  guint refresh_s;

  /* From start to stop, used by the streaming thread. */
  std::unique_ptr<session> run;

  /* Under the object lock: the wait that unlock(), a force-key-unit event
   * and a new filter cut short, and what they ask for. */
  GstClockID wait;
  gboolean flushing;
  gboolean key_unit_wanted;
  gboolean filter_changed;
  GstClockTime period; /* from start to stop; 0: stopped */
};

G_DEFINE_TYPE(WsptzmdSrc, wsptzmd_src, GST_TYPE_PUSH_SRC)
GST_ELEMENT_REGISTER_DEFINE(wsptzmdsrc, "wsptzmdsrc", GST_RANK_NONE, WSPTZMD_TYPE_SRC)

namespace {

GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                            GST_STATIC_CAPS(WSPTZMD_METADATA_CAPS));

/* The space named by a property, as the library takes it (a short name
 * expanded, any other text as given), or "" after posting the error. */
std::string chosen_space(WsptzmdSrc *self, space_kind kind, const char *text)
{
  const space_name *named = named_space(kind, text);
  if (named && named->refusal) {
    GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                      ("%s %s can never be rendered: %s",
                       kind == space_kind::pantilt ? "pantilt-space" : "zoom-space",
                       quote_input(text).c_str(), named->refusal),
                      ("choose %s", space_choices(kind).c_str()));
    return {};
  }
  return expand_space_name(kind, text);
}

/* Posts why set-up failed without a message from the library, which it
 * does only for a space that it does not recognise. */
void post_unrecognised_space(WsptzmdSrc *self, const std::string &pantilt, const std::string &zoom)
{
  const struct {
    const char *property, *what;
    space_kind kind;
    const std::string &text;
  } spaces[] = {{"pantilt-space", "pan-tilt", space_kind::pantilt, pantilt},
                {"zoom-space", "zoom", space_kind::zoom, zoom}};
  std::string message, choices;
  for (const auto &space : spaces) {
    if (named_space(space.kind, space.text.c_str()))
      continue;
    message += (message.empty() ? "" : "; ") + std::string(space.property) + " " +
               quote_input(space.text.c_str()) + " is not a " + space.what + " space";
    choices +=
        (choices.empty() ? "" : "; ") + std::string(space.what) + ": " + space_choices(space.kind);
  }
  GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", message.c_str()),
                    ("give a full ONVIF space URI or a short name (%s)", choices.c_str()));
}

/* A handle on the group, or null with the library's reason in *reason
 * (transfer full: release with g_free; null if the library logged none). */
handle_ptr open_handle(guint32 group, const std::string &pantilt, const std::string &zoom,
                       const wsptzmd_filter &filter, char **reason)
{
  wsptzmd_handle *h = nullptr;
  library_message_capture capture;
  const gboolean ok = wsptzmd_init(&h, group, pantilt.c_str(), zoom.c_str(), &filter);
  *reason = capture.take();
  return handle_ptr(ok ? h : nullptr);
}

gboolean start(GstBaseSrc *base)
{
  WsptzmdSrc *self = WSPTZMD_SRC(base);

  GST_OBJECT_LOCK(self);
  const guint32 group = self->group;
  g_autofree char *pantilt_text = g_strdup(self->pantilt_space);
  g_autofree char *zoom_text = g_strdup(self->zoom_space);
  const wsptzmd_filter filter = wsptzmd_filter_from_flags(self->filter);
  const guint interval_ms = self->interval_ms;
  const guint refresh_s = self->refresh_s;
  self->filter_changed = FALSE;
  self->key_unit_wanted = FALSE;
  GST_OBJECT_UNLOCK(self);

  const std::string pantilt = chosen_space(self, space_kind::pantilt, pantilt_text);
  if (pantilt.empty())
    return FALSE;
  const std::string zoom = chosen_space(self, space_kind::zoom, zoom_text);
  if (zoom.empty())
    return FALSE;

  g_autofree char *reason = nullptr;
  handle_ptr h = open_handle(group, pantilt, zoom, filter, &reason);
  /* The library fails silently only for a space it does not recognise. */
  if (!h && !reason) {
    post_unrecognised_space(self, pantilt, zoom);
    return FALSE;
  }
  if (!h) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ,
                      ("cannot set up PTZ group %u: the status cache could not be read", group),
                      ("%s", reason ? reason : "no message from the library"));
    return FALSE;
  }

  guint period_ms = interval_ms;
  if (period_ms == 0) {
    const gint32 advised = wsptzmd_get_sampling_interval(h.get());
    period_ms = advised > 0 ? static_cast<guint>(advised) : 0;
  }
  if (period_ms == 0) {
    GST_ELEMENT_ERROR(
        self, RESOURCE, SETTINGS,
        ("PTZ group %u advises no sampling interval: set the interval property", group),
        ("the device reports no positive UPDATE_RATE"));
    return FALSE;
  }

  auto run = std::make_unique<session>(group, pantilt, zoom, GST_ELEMENT(self));
  run->use(std::move(h));
  run->period = period_ms * GST_MSECOND;
  run->refresh = refresh_s * GST_SECOND;
  self->run = std::move(run);
  GST_OBJECT_LOCK(self);
  self->period = self->run->period;
  GST_OBJECT_UNLOCK(self);
  GST_INFO_OBJECT(self, "group %u, every %u ms, refresh %u s", group, period_ms, refresh_s);
  return TRUE;
}

gboolean stop(GstBaseSrc *base)
{
  WsptzmdSrc *self = WSPTZMD_SRC(base);
  GST_OBJECT_LOCK(self);
  self->period = 0;
  GST_OBJECT_UNLOCK(self);
  self->run.reset();
  return TRUE;
}

/* Live, and the documents may wait downstream up to one sampling interval
 * without a sample being lost: a sample is taken when create() is next
 * called, which a push held up by less than one interval does not delay
 * past the next sample's time. */
gboolean query(GstBaseSrc *base, GstQuery *q)
{
  WsptzmdSrc *self = WSPTZMD_SRC(base);
  if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY) {
    GST_OBJECT_LOCK(self);
    const GstClockTime period = self->period;
    GST_OBJECT_UNLOCK(self);
    if (period == 0)
      return FALSE;
    GST_DEBUG_OBJECT(self, "latency: live, min 0, max %" GST_TIME_FORMAT, GST_TIME_ARGS(period));
    gst_query_set_latency(q, TRUE, 0, period);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(wsptzmd_src_parent_class)->query(base, q);
}

/* Waits on the pipeline clock until the running time `until` (none: not
 * at all) and then gives the running time in *now. unlock() ends the wait
 * at once with GST_FLOW_FLUSHING; a force-key-unit event or a new filter
 * ends it at once with GST_FLOW_OK. */
GstFlowReturn wait_until(WsptzmdSrc *self, GstClockTime until, GstClockTime *now)
{
  g_autoptr(GstClock) clock = gst_element_get_clock(GST_ELEMENT(self));
  if (!clock) {
    GST_ELEMENT_ERROR(self, CORE, CLOCK, ("wsptzmdsrc needs a pipeline clock"), (nullptr));
    return GST_FLOW_ERROR;
  }
  const GstClockTime base_time = gst_element_get_base_time(GST_ELEMENT(self));

  GST_OBJECT_LOCK(self);
  gboolean flushing = self->flushing;
  if (!flushing && !self->key_unit_wanted && !self->filter_changed &&
      GST_CLOCK_TIME_IS_VALID(until)) {
    GstClockID id = gst_clock_new_single_shot_id(clock, base_time + until);
    self->wait = id;
    GST_OBJECT_UNLOCK(self);
    gst_clock_id_wait(id, nullptr);
    GST_OBJECT_LOCK(self);
    self->wait = nullptr;
    flushing = self->flushing;
    gst_clock_id_unref(id);
  }
  GST_OBJECT_UNLOCK(self);

  const GstClockTime clock_time = gst_clock_get_time(clock);
  if (flushing)
    return GST_FLOW_FLUSHING;
  *now = clock_time > base_time ? clock_time - base_time : 0;
  return GST_FLOW_OK;
}

/* Takes the filter set while playing into a new handle; false if the
 * library refuses it (the old handle stays, the next sample tries again;
 * one warning says so). */
bool apply_filter(WsptzmdSrc *self, session &run)
{
  g_autofree char *reason = nullptr;
  handle_ptr h = open_handle(run.group, run.pantilt, run.zoom, run.pending_filter, &reason);
  if (!h) {
    if (!run.filter_failure_posted)
      GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                          ("cannot change the filter: PTZ group %u cannot be set up", run.group),
                          ("%s; the documents keep the previous filter until it can",
                           reason ? reason : "no message from the library"));
    run.filter_failure_posted = true;
    return false;
  }
  GST_INFO_OBJECT(self, "filter status %d, position %d from the next document on",
                  run.pending_filter.status, run.pending_filter.position);
  run.use(std::move(h));
  run.filter_pending = false;
  run.filter_failure_posted = false;
  return true;
}

GstFlowReturn create(GstPushSrc *push, GstBuffer **out)
{
  WsptzmdSrc *self = WSPTZMD_SRC(push);
  session &run = *self->run;

  for (;;) {
    GstClockTime now;
    const GstFlowReturn waited = wait_until(self, run.next_sample, &now);
    if (waited != GST_FLOW_OK)
      return waited;

    GST_OBJECT_LOCK(self);
    const bool key_unit = self->key_unit_wanted;
    if (self->filter_changed) {
      run.pending_filter = wsptzmd_filter_from_flags(self->filter);
      run.filter_pending = true;
    }
    self->key_unit_wanted = FALSE;
    self->filter_changed = FALSE;
    GST_OBJECT_UNLOCK(self);

    if (key_unit)
      run.sampler->request_full_status();
    if (run.refresh && GST_CLOCK_TIME_IS_VALID(run.last_full_status) &&
        now - run.last_full_status >= run.refresh)
      run.sampler->request_full_status();

    /* A new filter takes a new handle, whose first document is a full
     * status. In a fault it waits for the fault's end, so that the old
     * loop reports that end, and then applies to the same sample. */
    if (run.filter_pending && !run.sampler->in_fault())
      apply_filter(self, run);
    host_sampler::step_result result = run.sampler->step(run.sink);
    if (run.filter_pending && result != host_sampler::step_result::fault && apply_filter(self, run))
      result = run.sampler->step(run.sink);

    /* Keep the cadence from the last sample that was due, or from this one
     * if it came early (asked for) or first; after a stall, start again
     * from now rather than catch up in a burst. */
    const bool due = GST_CLOCK_TIME_IS_VALID(run.next_sample) && now >= run.next_sample;
    run.next_sample = due ? run.next_sample + run.period : now + run.period;
    if (run.next_sample <= now)
      run.next_sample = now + run.period;

    if (result == host_sampler::step_result::document) {
      GstBuffer *document = run.sink.take_document();
      GST_BUFFER_PTS(document) = now;
      GST_BUFFER_DTS(document) = now;
      if (run.sink.last_was_full())
        run.last_full_status = now;
      else
        GST_BUFFER_FLAG_SET(document, GST_BUFFER_FLAG_DELTA_UNIT);
      *out = document;
      return GST_FLOW_OK;
    }
    if (result == host_sampler::step_result::output_failed)
      return GST_FLOW_ERROR;
    /* Nothing changed, or a fault is on: no document for this sample. */
  }
}

gboolean unlock(GstBaseSrc *base)
{
  WsptzmdSrc *self = WSPTZMD_SRC(base);
  GST_OBJECT_LOCK(self);
  self->flushing = TRUE;
  if (self->wait)
    gst_clock_id_unschedule(self->wait);
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

gboolean unlock_stop(GstBaseSrc *base)
{
  WsptzmdSrc *self = WSPTZMD_SRC(base);
  GST_OBJECT_LOCK(self);
  self->flushing = FALSE;
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

gboolean event(GstBaseSrc *base, GstEvent *ev)
{
  WsptzmdSrc *self = WSPTZMD_SRC(base);
  /* A key unit at once, whatever running time is asked for: a sample is
   * taken now, and its document is a full status. */
  if (GST_EVENT_TYPE(ev) == GST_EVENT_CUSTOM_UPSTREAM && gst_video_event_is_force_key_unit(ev)) {
    GST_DEBUG_OBJECT(self, "key unit asked for");
    GST_OBJECT_LOCK(self);
    self->key_unit_wanted = TRUE;
    if (self->wait)
      gst_clock_id_unschedule(self->wait);
    GST_OBJECT_UNLOCK(self);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(wsptzmd_src_parent_class)->event(base, ev);
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
  WsptzmdSrc *self = WSPTZMD_SRC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_GROUP:
    self->group = g_value_get_uint(value);
    break;
  case PROP_PANTILT_SPACE:
    g_free(self->pantilt_space);
    self->pantilt_space = g_value_dup_string(value);
    if (!self->pantilt_space)
      self->pantilt_space = g_strdup(DEFAULT_PANTILT_SPACE);
    break;
  case PROP_ZOOM_SPACE:
    g_free(self->zoom_space);
    self->zoom_space = g_value_dup_string(value);
    if (!self->zoom_space)
      self->zoom_space = g_strdup(DEFAULT_ZOOM_SPACE);
    break;
  case PROP_FILTER:
    /* While playing: a new handle and a full status at once. */
    self->filter = g_value_get_flags(value);
    self->filter_changed = TRUE;
    if (self->wait)
      gst_clock_id_unschedule(self->wait);
    break;
  case PROP_INTERVAL:
    self->interval_ms = g_value_get_uint(value);
    break;
  case PROP_REFRESH:
    self->refresh_s = g_value_get_uint(value);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    break;
  }
  GST_OBJECT_UNLOCK(self);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
  WsptzmdSrc *self = WSPTZMD_SRC(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_GROUP:
    g_value_set_uint(value, self->group);
    break;
  case PROP_PANTILT_SPACE:
    g_value_set_string(value, self->pantilt_space);
    break;
  case PROP_ZOOM_SPACE:
    g_value_set_string(value, self->zoom_space);
    break;
  case PROP_FILTER:
    g_value_set_flags(value, self->filter);
    break;
  case PROP_INTERVAL:
    g_value_set_uint(value, self->interval_ms);
    break;
  case PROP_REFRESH:
    g_value_set_uint(value, self->refresh_s);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    break;
  }
  GST_OBJECT_UNLOCK(self);
}

void finalize(GObject *object)
{
  WsptzmdSrc *self = WSPTZMD_SRC(object);
  g_free(self->pantilt_space);
  g_free(self->zoom_space);
  destroy_member(&self->run);
  G_OBJECT_CLASS(wsptzmd_src_parent_class)->finalize(object);
}

} // namespace

static void wsptzmd_src_class_init(WsptzmdSrcClass *klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS(klass);
  GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS(klass);

  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                              GST_PARAM_MUTABLE_READY);
  g_object_class_install_property(
      object_class, PROP_GROUP,
      g_param_spec_uint("group", "PTZ group",
                        "PTZ group whose status is sampled: status-cache group "
                        "PTZ_POSITION_IS<group>",
                        1, G_MAXUINT32, DEFAULT_GROUP, flags));
  g_object_class_install_property(
      object_class, PROP_PANTILT_SPACE,
      g_param_spec_string("pantilt-space", "Pan-tilt space",
                          g_intern_string(space_help(space_kind::pantilt).c_str()),
                          DEFAULT_PANTILT_SPACE, flags));
  g_object_class_install_property(
      object_class, PROP_ZOOM_SPACE,
      g_param_spec_string("zoom-space", "Zoom space",
                          g_intern_string(space_help(space_kind::zoom).c_str()), DEFAULT_ZOOM_SPACE,
                          flags));
  g_object_class_install_property(
      object_class, PROP_FILTER,
      g_param_spec_flags("filter", "Filter",
                         "What the documents contain besides the time (none: the time only); "
                         "a change while playing takes effect at once with a full status",
                         WSPTZMD_TYPE_FILTER_FLAGS, DEFAULT_FILTER,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  GST_PARAM_MUTABLE_PLAYING)));
  g_object_class_install_property(
      object_class, PROP_INTERVAL,
      g_param_spec_uint("interval", "Interval",
                        "Time between samples in milliseconds (0: the interval the device "
                        "advises)",
                        0, MAX_INTERVAL_MS, 0, flags));
  g_object_class_install_property(
      object_class, PROP_REFRESH,
      g_param_spec_uint("refresh", "Refresh",
                        "Send a full status at least every this many seconds (0: only at the "
                        "start, after a fault and when a key unit is asked for)",
                        0, MAX_REFRESH_S, 0, flags));

  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "ONVIF PTZ status source", "Source/Metadata",
      "Samples the PTZ status of one group from the camera's status cache and sends ONVIF "
      "metadata-stream documents: a full status first (a key unit), then only what changed "
      "(delta units); a force-key-unit event asks for a full status",
      "wsptzmd developers");

  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->event = event;
  base_class->query = query;
  push_class->create = create;

  gst_type_mark_as_plugin_api(WSPTZMD_TYPE_FILTER_FLAGS, static_cast<GstPluginAPIFlags>(0));
  GST_DEBUG_CATEGORY_INIT(wsptzmd_src_debug, "wsptzmdsrc", 0, "ONVIF PTZ status source");
}

static void wsptzmd_src_init(WsptzmdSrc *self)
{
  self->group = DEFAULT_GROUP;
  self->pantilt_space = g_strdup(DEFAULT_PANTILT_SPACE);
  self->zoom_space = g_strdup(DEFAULT_ZOOM_SPACE);
  self->filter = DEFAULT_FILTER;
  construct_member(&self->run);
  gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
