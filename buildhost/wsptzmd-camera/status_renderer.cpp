// SPDX-License-Identifier: MIT
#include "status_renderer.h"

#include "library_messages.h"

using namespace wsptzmd_host;

namespace {

/* The pairs kept; the services offer fewer, so this only bounds a caller
 * that names many. */
constexpr std::size_t MAX_HANDLES = 16;

// Copies the captured text into the string before g_autofree releases it; `otherwise` stands in
// when nothing was captured.
std::string take_reason(library_message_capture &capture, const char *otherwise)
{
  g_autofree char *reason = capture.take();
  return reason ? reason : otherwise;
}

} // namespace

wsptzmd_handle *status_renderer::handle_for(const char *pantilt_space, const char *zoom_space,
                                            std::string *error)
{
  // The pair is compared by text, not by pointer. The returned pointer is borrowed from the entry,
  // so the caller must hold the lock for as long as it uses it.
  for (entry &e : handles)
    if (e.pantilt == pantilt_space && e.zoom == zoom_space)
      return e.handle.get();
  library_message_capture capture;
  const wsptzmd_filter full = {TRUE, TRUE};
  wsptzmd_handle *h = nullptr;
  if (!wsptzmd_init(&h, group, pantilt_space, zoom_space, &full)) {
    /* The library fails silently only for a space it does not recognise. */
    *error = take_reason(capture, "the library does not recognise the spaces");
    return nullptr;
  }
  // Runs only after the new handle is set up, so a pair that fails displaces nothing. The entry
  // added first goes, however recently it was used: a 17th pair drops the first.
  if (handles.size() == MAX_HANDLES)
    handles.erase(handles.begin());
  handles.push_back({pantilt_space, zoom_space, handle_ptr(h)});
  return h;
}

char *status_renderer::render(const char *pantilt_space, const char *zoom_space, std::string *error)
{
  // Held through sampling and rendering, not just the lookup: another thread's new pair could
  // otherwise evict the handle in use here.
  std::lock_guard<std::mutex> guard(lock);
  wsptzmd_handle *h = handle_for(pantilt_space, zoom_space, error);
  if (!h)
    return nullptr;
  library_message_capture capture;
  wsptzmd_sample sample;
  if (!wsptzmd_sample_state(h, &sample)) {
    *error = take_reason(capture, "the status cache could not be read");
    return nullptr;
  }
  char *xml = nullptr;
  if (!wsptzmd_render_xml(h, &sample, &xml)) {
    *error = take_reason(capture, "the status could not be rendered");
    return nullptr;
  }
  return xml;
}
