// SPDX-License-Identifier: MIT
#include "factory.h"

struct _WsptzmdMediaFactory {
  GstRTSPMediaFactory parent;
  GMutex lock;
  GWeakRef current; /* the media of the present key */
  guint generation; /* part of the key, counts the medias handed out */
};

G_DEFINE_TYPE(WsptzmdMediaFactory, wsptzmd_media_factory, GST_TYPE_RTSP_MEDIA_FACTORY)

namespace {

bool on_its_way_out(GstRTSPMedia *media)
{
  switch (gst_rtsp_media_get_status(media)) {
  case GST_RTSP_MEDIA_STATUS_UNPREPARING:
  case GST_RTSP_MEDIA_STATUS_UNPREPARED:
  case GST_RTSP_MEDIA_STATUS_ERROR:
    return true;
  default:
    return false;
  }
}

/*
 * A shared media is found again by its key. gst-rtsp-server takes the
 * media down when its last client leaves, and keeps it under its key
 * until that is done: a client that comes in that gap would get the media
 * on its way out and a 503. Such a media's key is retired at once.
 */
gchar *gen_key(GstRTSPMediaFactory *factory, const GstRTSPUrl *url)
{
  auto *self = WSPTZMD_MEDIA_FACTORY(factory);
  gchar *base =
      GST_RTSP_MEDIA_FACTORY_CLASS(wsptzmd_media_factory_parent_class)->gen_key(factory, url);
  g_mutex_lock(&self->lock);
  /* The media may be finalized by another client's thread meanwhile: it
   * is looked at only through a reference of its own. */
  auto *current = static_cast<GstRTSPMedia *>(g_weak_ref_get(&self->current));
  if (current && on_its_way_out(current)) {
    g_weak_ref_set(&self->current, nullptr);
    ++self->generation;
  }
  gchar *key = g_strdup_printf("%s#%u", base ? base : "", self->generation);
  g_mutex_unlock(&self->lock);
  if (current)
    g_object_unref(current);
  g_free(base);
  return key;
}

void media_constructed(GstRTSPMediaFactory *factory, GstRTSPMedia *media)
{
  auto *self = WSPTZMD_MEDIA_FACTORY(factory);
  auto chain = GST_RTSP_MEDIA_FACTORY_CLASS(wsptzmd_media_factory_parent_class)->media_constructed;
  if (chain)
    chain(factory, media);
  g_mutex_lock(&self->lock);
  g_weak_ref_set(&self->current, media);
  g_mutex_unlock(&self->lock);
}

void finalize(GObject *object)
{
  auto *self = WSPTZMD_MEDIA_FACTORY(object);
  g_weak_ref_clear(&self->current);
  g_mutex_clear(&self->lock);
  G_OBJECT_CLASS(wsptzmd_media_factory_parent_class)->finalize(object);
}

} // namespace

static void wsptzmd_media_factory_class_init(WsptzmdMediaFactoryClass *klass)
{
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GST_RTSP_MEDIA_FACTORY_CLASS(klass)->gen_key = gen_key;
  GST_RTSP_MEDIA_FACTORY_CLASS(klass)->media_constructed = media_constructed;
}

static void wsptzmd_media_factory_init(WsptzmdMediaFactory *self)
{
  g_mutex_init(&self->lock);
  g_weak_ref_init(&self->current, nullptr);
}
