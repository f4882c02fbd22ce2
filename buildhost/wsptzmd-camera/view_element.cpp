// SPDX-License-Identifier: MIT
#include "view_element.h"

#include "report.h"
#include "view_source.h"

using namespace wsptzmd_host;

// The instance GObject allocates, with the parent first as its type system requires. The object
// lock guards the other fields, since properties may be set from another thread while frames are
// streaming.
struct _WsptzmdView {
  GstVideoFilter parent;
  guint group;
  double fov_wide_deg;
  wsptzmd_handle *handle; /* set up at the first frame the group is there */
};

// Generates the type function and wsptzmd_view_parent_class, and declares wsptzmd_view_class_init
// and wsptzmd_view_init as static functions at file scope. That is why those two are defined
// outside the unnamed namespace.
G_DEFINE_TYPE(WsptzmdView, wsptzmd_view, GST_TYPE_VIDEO_FILTER)

namespace {

// GObject reserves property id 0, so PROP_0 only moves the real ids up to 1 and 2.
enum { PROP_0, PROP_GROUP, PROP_FIELD_OF_VIEW };

constexpr double DEFAULT_FOV_DEG = 60;

#define VIEW_CAPS GST_VIDEO_CAPS_MAKE("I420")

GstFlowReturn transform_frame_ip(GstVideoFilter *filter, GstVideoFrame *frame)
{
  WsptzmdView *self = WSPTZMD_VIEW(filter);
  // The lock covers read_view_state because it is given the address of the handle, which
  // set_property and stop may free. State and angle are copied out, so the drawing runs without
  // the lock and doesn't hold up a property change.
  GST_OBJECT_LOCK(self);
  const view_state state = read_view_state(self->group, &self->handle);
  const double fov = self->fov_wide_deg;
  GST_OBJECT_UNLOCK(self);
  // The strides come from the frame, as rows may be padded. Clearing the lowest bit rounds the
  // size down to even, 321 to 320, because I420 chroma has half the luma's size each way; an odd
  // last column or row is left undrawn.
  const i420_frame planes = {
      static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
      static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 1)),
      static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 2)),
      GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0),
      GST_VIDEO_FRAME_PLANE_STRIDE(frame, 1),
      GST_VIDEO_FRAME_PLANE_STRIDE(frame, 2),
      GST_VIDEO_FRAME_WIDTH(frame) & ~1,
      GST_VIDEO_FRAME_HEIGHT(frame) & ~1,
  };
  draw_view(state, fov, planes);
  return GST_FLOW_OK;
}

gboolean stop(GstBaseTransform *transform)
{
  WsptzmdView *self = WSPTZMD_VIEW(transform);
  GST_OBJECT_LOCK(self);
  // Also sets the field to null, so finalize does not free the handle again and a restarted
  // element sets up a new one at a frame.
  g_clear_pointer(&self->handle, wsptzmd_free);
  GST_OBJECT_UNLOCK(self);
  return TRUE;
}

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
  WsptzmdView *self = WSPTZMD_VIEW(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_GROUP:
    self->group = g_value_get_uint(value);
    // The old handle belongs to the previous group; with it gone, the next frame starts from the
    // new number.
    g_clear_pointer(&self->handle, wsptzmd_free);
    break;
  case PROP_FIELD_OF_VIEW:
    self->fov_wide_deg = g_value_get_double(value);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
  GST_OBJECT_UNLOCK(self);
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
  WsptzmdView *self = WSPTZMD_VIEW(object);
  GST_OBJECT_LOCK(self);
  switch (id) {
  case PROP_GROUP:
    g_value_set_uint(value, self->group);
    break;
  case PROP_FIELD_OF_VIEW:
    g_value_set_double(value, self->fov_wide_deg);
    break;
  default:
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
  GST_OBJECT_UNLOCK(self);
}

void finalize(GObject *object)
{
  WsptzmdView *self = WSPTZMD_VIEW(object);
  // No lock here: finalize runs once the last reference is gone. The parent's finalize must come
  // last, as it tears down the rest of the instance.
  g_clear_pointer(&self->handle, wsptzmd_free);
  G_OBJECT_CLASS(wsptzmd_view_parent_class)->finalize(object);
}

} // namespace

static void wsptzmd_view_class_init(WsptzmdViewClass *klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  GST_BASE_TRANSFORM_CLASS(klass)->stop = stop;
  // Only the in-place method is set, so the picture is drawn into the incoming buffer, with no
  // second frame to fill.
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame_ip = transform_frame_ip;

  // The range starts at 1, so GObject does not let a group of 0 through to set_property.
  g_object_class_install_property(
      object_class, PROP_GROUP,
      g_param_spec_uint("group", "Group", "PTZ group whose head the picture shows", 1, G_MAXUINT32,
                        1, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_FIELD_OF_VIEW,
      g_param_spec_double("field-of-view", "Field of view",
                          "Horizontal field of view at magnification 1, in degrees", 1, 179,
                          DEFAULT_FOV_DEG,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  // Both pads offer the same I420 caps, which the three-plane access in transform_frame_ip relies
  // on. The templates take their own references; g_autoptr drops this one.
  g_autoptr(GstCaps) caps = gst_caps_from_string(VIEW_CAPS);
  gst_element_class_add_pad_template(
      element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(
      element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_element_class_set_static_metadata(element_class, "PTZ head view", "Filter/Effect/Video",
                                        "Draws where the PTZ head points into each frame",
                                        "wsptzmd");
}

// GObject does not apply the defaults of these properties by itself, so the values here must be
// kept equal to those in the property specs.
static void wsptzmd_view_init(WsptzmdView *self)
{
  self->group = 1;
  self->fov_wide_deg = DEFAULT_FOV_DEG;
  self->handle = nullptr;
}

bool register_view_element()
{
  // With no plugin given, the element exists in this process only, and must be registered before a
  // launch description naming it is parsed. GST_RANK_NONE keeps autoplugging from choosing it.
  if (gst_element_register(nullptr, "wsptzmdview", GST_RANK_NONE, WSPTZMD_TYPE_VIEW))
    return true;
  report("cannot register the GStreamer element wsptzmdview");
  return false;
}
