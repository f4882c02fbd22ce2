// SPDX-License-Identifier: MIT
/*
 * For ThreadSanitizer builds only: GLib's mutexes and condition variables
 * are futexes of its own, which the sanitizer cannot see, so that every
 * access made under GST_OBJECT_LOCK or a GMutex looked unordered to it.
 * These definitions stand in front of GLib's (the program's symbols come
 * first, for the GStreamer libraries' calls too), tell the sanitizer of
 * each lock and unlock, and call GLib's own. GRecMutex is left as it is:
 * gst-rtsp-server releases some of its recursive locks on another path
 * than it took them, which the sanitizer's bookkeeping cannot follow.
 */
#include <dlfcn.h>

#include <glib.h>
#include <sanitizer/tsan_interface.h>

namespace {

template <typename F> F real(const char *name)
{
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void acquired(void *lock, unsigned flags = 0)
{
  __tsan_mutex_post_lock(lock, flags, 0);
}

void releasing(void *lock)
{
  __tsan_mutex_pre_unlock(lock, 0);
}

} // namespace

extern "C" {

void g_mutex_lock(GMutex *mutex)
{
  static const auto lock = real<void (*)(GMutex *)>("g_mutex_lock");
  __tsan_mutex_pre_lock(mutex, 0);
  lock(mutex);
  acquired(mutex);
}

gboolean g_mutex_trylock(GMutex *mutex)
{
  static const auto trylock = real<gboolean (*)(GMutex *)>("g_mutex_trylock");
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  const gboolean locked = trylock(mutex);
  acquired(mutex, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed));
  return locked;
}

void g_mutex_unlock(GMutex *mutex)
{
  static const auto unlock = real<void (*)(GMutex *)>("g_mutex_unlock");
  releasing(mutex);
  unlock(mutex);
  __tsan_mutex_post_unlock(mutex, 0);
}

/* A wait lets go of the mutex and takes it again. */
void g_cond_wait(GCond *cond, GMutex *mutex)
{
  static const auto wait = real<void (*)(GCond *, GMutex *)>("g_cond_wait");
  releasing(mutex);
  __tsan_mutex_post_unlock(mutex, 0);
  wait(cond, mutex);
  __tsan_mutex_pre_lock(mutex, 0);
  acquired(mutex);
}

gboolean g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time)
{
  static const auto wait = real<gboolean (*)(GCond *, GMutex *, gint64)>("g_cond_wait_until");
  releasing(mutex);
  __tsan_mutex_post_unlock(mutex, 0);
  const gboolean signalled = wait(cond, mutex, end_time);
  __tsan_mutex_pre_lock(mutex, 0);
  acquired(mutex);
  return signalled;
}

} // extern "C"
