// SPDX-License-Identifier: MIT
#include "factory.h"

#include "metadata_media.h"
#include "play_hooks.h"
#include "rtcp_intake.h"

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
 * The factory is asked for its media by every client that describes or
 * sets it up, on the thread that handles the client's requests and with
 * the request's context current: the one place where a factory meets the
 * clients of a server it did not make, before any of them plays.
 */
void watch_requesting_client()
{
  GstRTSPContext *ctx = gst_rtsp_context_get_current();
  if (ctx && ctx->client)
    play_hooks_watch(ctx->client);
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
  watch_requesting_client();
  g_autofree gchar *base =
      GST_RTSP_MEDIA_FACTORY_CLASS(wsptzmd_media_factory_parent_class)->gen_key(factory, url);
  g_mutex_lock(&self->lock);
  /* The media may be finalized by another client's thread meanwhile: it
   * is looked at only through a reference of its own. */
  g_autoptr(GstRTSPMedia) current = static_cast<GstRTSPMedia *>(g_weak_ref_get(&self->current));
  if (current && on_its_way_out(current)) {
    g_weak_ref_set(&self->current, nullptr);
    ++self->generation;
  }
  gchar *key = g_strdup_printf("%s#%u", base ? base : "", self->generation);
  g_mutex_unlock(&self->lock);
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

/* Before the firmware's "media-configure" handlers, and before any client
 * has set a stream up. */
void configure(GstRTSPMediaFactory *factory, GstRTSPMedia *media)
{
  GST_RTSP_MEDIA_FACTORY_CLASS(wsptzmd_media_factory_parent_class)->configure(factory, media);
  rtcp_intake_watch(media);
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
  GstRTSPMediaFactoryClass *factory_class = GST_RTSP_MEDIA_FACTORY_CLASS(klass);
  factory_class->gen_key = gen_key;
  factory_class->media_constructed = media_constructed;
  factory_class->configure = configure;
}

/* The join gate matters where clients join a running stream: a media
 * shared by all of them. */
static void wsptzmd_media_factory_init(WsptzmdMediaFactory *self)
{
  g_mutex_init(&self->lock);
  g_weak_ref_init(&self->current, nullptr);
  auto *factory = GST_RTSP_MEDIA_FACTORY(self);
  gst_rtsp_media_factory_set_shared(factory, TRUE);
  gst_rtsp_media_factory_set_media_gtype(factory, WSPTZMD_TYPE_METADATA_MEDIA);
}
