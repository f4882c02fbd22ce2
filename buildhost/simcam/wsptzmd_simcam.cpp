// SPDX-License-Identifier: MIT
#include "wsptzmd_simcam.h"

#include <cstring>
#include <memory>
#include <string>

#include "device_options.h"
#include "gobject_member.h"
#include "report.h"
#include "simulated_device.h"
#include "state_file.h"

using namespace wsptzmd_host;

GST_DEBUG_CATEGORY_STATIC(wsptzmd_simcam_debug);
#define GST_CAT_DEFAULT wsptzmd_simcam_debug

// GObject allocates this struct as zeroed memory and runs no C++ constructors or destructors on
// it, so a member that needs them must be constructed in wsptzmd_simcam_init() and destroyed in
// finalize().
struct _WsptzmdSimcam {
  // Must stay the first member: GObject casts between the instance and its parent type by address.
  GstElement parent;

  /* Properties, under the object lock. */
  guint group;
  // Owned copy; null means that no file was given and the head is simulated.
  gchar *state;
  gdouble speed;
  gchar *fault_outage;
  gchar *fault_pan_status;

  /* From READY to NULL, when no state file is given. */
  std::unique_ptr<simulated_device> device;
};

G_DEFINE_TYPE(WsptzmdSimcam, wsptzmd_simcam, GST_TYPE_ELEMENT)
GST_ELEMENT_REGISTER_DEFINE(wsptzmdsimcam, "wsptzmdsimcam", GST_RANK_NONE, WSPTZMD_TYPE_SIMCAM)

namespace {

enum {
  // GObject reserves property id 0, so the real ids start at 1.
  PROP_0,
  PROP_GROUP,
  PROP_STATE,
  PROP_SPEED,
  PROP_FAULT_OUTAGE,
  PROP_FAULT_PAN_STATUS,
};

/* No text: no fault. */
bool parse_fault(const char *text, fault_period *period)
{
  // Null or empty text succeeds and leaves the period as it was, which for the caller's fresh one
  // is length 0.
  return !text || !*text || parse_fault_period(text, period);
}

/* Fills the stand-in, from the state file or by starting the simulated
 * camera. */
bool open_camera(WsptzmdSimcam *self)
{
  // The strings are copied because a setter on another thread may free them once the lock is
  // released. The lock must be gone before the error macros below run, since posting an element
  // error takes it too.
  GST_OBJECT_LOCK(self);
  const guint32 group = self->group;
  g_autofree char *state = g_strdup(self->state);
  const double speed = self->speed;
  g_autofree char *outage_text = g_strdup(self->fault_outage);
  g_autofree char *pan_status_text = g_strdup(self->fault_pan_status);
  GST_OBJECT_UNLOCK(self);

  // A state file takes precedence: speed and both faults are then not even parsed, and device
  // stays null.
  if (state) {
    if (load_state_file(state, group))
      return true;
    GST_ELEMENT_ERROR(self, RESOURCE, READ,
                      ("cannot load the state file %s", quote_input(state).c_str()),
                      ("the reason is on standard error"));
    return false;
  }

  fault_period outage, pan_status;
  // Checked in order, so when both texts are malformed only fault-outage is reported.
  const char *bad = !parse_fault(outage_text, &outage)           ? "fault-outage"
                    : !parse_fault(pan_status_text, &pan_status) ? "fault-pan-status"
                                                                 : nullptr;
  if (bad) {
    GST_ELEMENT_ERROR(
        self, RESOURCE, SETTINGS,
        ("%s: not START:LENGTH in seconds of the simulated camera: %s", bad,
         quote_input(std::strcmp(bad, "fault-outage") == 0 ? outage_text : pan_status_text)
             .c_str()),
        ("START from 0, LENGTH above 0, both at most %g", MAX_FAULT_S));
    return false;
  }
  // The constructor already publishes the head once, so the group's first state does not wait for
  // the thread that start() launches.
  self->device = std::make_unique<simulated_device>(group, speed, outage, pan_status);
  self->device->start();
  return true;
}

/* The simulated camera stops as it goes. */
void close_camera(WsptzmdSimcam *self)
{
  // The destructor stops and joins the device thread, so this may block briefly. With no device it
  // does nothing, which lets both change_state() and finalize() call it.
  self->device.reset();
}

GstStateChangeReturn change_state(GstElement *element, GstStateChange transition)
{
  WsptzmdSimcam *self = WSPTZMD_SIMCAM(element);
  /* A bin takes all its children to READY before any of them to PAUSED,
   * so the stand-in holds the group before a source sets it up. */
  if (transition == GST_STATE_CHANGE_NULL_TO_READY && !open_camera(self))
    return GST_STATE_CHANGE_FAILURE;
  // The camera is opened before the parent class handles the step up and closed only after it has
  // handled the step down.
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(wsptzmd_simcam_parent_class)->change_state(element, transition);
  // If the parent refuses NULL to READY, the element remains in NULL and no READY to NULL step
  // would follow to end the thread, so the camera is closed here as well.
  if (transition == GST_STATE_CHANGE_READY_TO_NULL ||
      (transition == GST_STATE_CHANGE_NULL_TO_READY && result == GST_STATE_CHANGE_FAILURE))
    close_camera(self);
  return result;
}

// Call with the object lock held, as open_camera() copies these fields under it. A null value
// gives a null field, which unsets the property.
void replace_text(gchar **field, const GValue *value)
{
  g_free(*field);
  *field = g_value_dup_string(value);
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
  WsptzmdSimcam *self = WSPTZMD_SIMCAM(object);
  // Setting a property only stores it. open_camera() reads the values on the way from NULL to
  // READY, so a camera already running keeps those it was started with.
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_GROUP:
    self->group = g_value_get_uint(value);
    break;
  case PROP_STATE:
    replace_text(&self->state, value);
    break;
  case PROP_SPEED:
    self->speed = g_value_get_double(value);
    break;
  case PROP_FAULT_OUTAGE:
    replace_text(&self->fault_outage, value);
    break;
  case PROP_FAULT_PAN_STATUS:
    replace_text(&self->fault_pan_status, value);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    break;
  }
  GST_OBJECT_UNLOCK(self);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
  WsptzmdSimcam *self = WSPTZMD_SIMCAM(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_GROUP:
    g_value_set_uint(value, self->group);
    break;
  case PROP_STATE:
    // The value gets its own copy of the string, so it stays valid when the property is replaced
    // after the unlock.
    g_value_set_string(value, self->state);
    break;
  case PROP_SPEED:
    g_value_set_double(value, self->speed);
    break;
  case PROP_FAULT_OUTAGE:
    g_value_set_string(value, self->fault_outage);
    break;
  case PROP_FAULT_PAN_STATUS:
    g_value_set_string(value, self->fault_pan_status);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    break;
  }
  GST_OBJECT_UNLOCK(self);
}

void finalize(GObject *object)
{
  WsptzmdSimcam *self = WSPTZMD_SIMCAM(object);
  // Joins the device thread before anything it belongs to goes away.
  close_camera(self);
  g_free(self->state);
  g_free(self->fault_outage);
  g_free(self->fault_pan_status);
  // Ends the lifetime of the smart pointer itself, the counterpart of construct_member() in the
  // init function. Chaining up comes last, because the parent's finalize tears down the base
  // object.
  destroy_member(&self->device);
  G_OBJECT_CLASS(wsptzmd_simcam_parent_class)->finalize(object);
}

} // namespace

static void wsptzmd_simcam_class_init(WsptzmdSimcamClass *klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);

  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  element_class->change_state = change_state;

  // With G_PARAM_STATIC_STRINGS GObject keeps the name, nick and blurb pointers instead of copying
  // them, so they must be literals or otherwise outlive the class.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                              GST_PARAM_MUTABLE_READY);
  g_object_class_install_property(object_class, PROP_GROUP,
                                  g_param_spec_uint("group", "PTZ group",
                                                    "PTZ group that the camera publishes", 1,
                                                    G_MAXUINT32, 1, flags));
  g_object_class_install_property(
      object_class, PROP_STATE,
      g_param_spec_string("state", "State file",
                          "Key file with one device state to publish instead of the simulated "
                          "PTZ head (- : standard input); see examples/*.state",
                          nullptr, flags));
  g_object_class_install_property(
      object_class, PROP_SPEED,
      g_param_spec_double("speed", "Speed",
                          "Play the simulated camera this many times faster; it still advises "
                          "100 ms, so give wsptzmdsrc an interval to sample as often",
                          MIN_SPEED, MAX_SPEED, 1.0, flags));
  g_object_class_install_property(
      object_class, PROP_FAULT_OUTAGE,
      g_param_spec_string("fault-outage", "Outage",
                          "Simulated fault START:LENGTH, in seconds of the simulated camera's "
                          "clock: its status-cache reads fail",
                          nullptr, flags));
  g_object_class_install_property(
      object_class, PROP_FAULT_PAN_STATUS,
      g_param_spec_string("fault-pan-status", "Unusable pan status",
                          "Simulated fault START:LENGTH, in seconds of the simulated camera's "
                          "clock: it reports an unusable PAN_STATUS",
                          nullptr, flags));

  gst_element_class_set_static_metadata(
      element_class, "Simulated PTZ camera", "Source/Device",
      "Build host only: publishes a simulated PTZ head, or one state from a file, in this "
      "process's status-cache stand-in for wsptzmdsrc to read. It has no pads: put it beside "
      "the source in the pipeline",
      "wsptzmd developers");

  GST_DEBUG_CATEGORY_INIT(wsptzmd_simcam_debug, "wsptzmdsimcam", 0, "Simulated PTZ camera");
}

static void wsptzmd_simcam_init(WsptzmdSimcam *self)
{
  // These repeat the defaults declared in the property specs, which GObject does not apply by
  // itself to properties without a construct flag. The text fields need nothing, as zeroed memory
  // already makes them null.
  self->group = 1;
  self->speed = 1.0;
  construct_member(&self->device);
}
