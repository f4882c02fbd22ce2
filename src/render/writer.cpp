// SPDX-License-Identifier: MIT
#include "writer.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "convert.h"
#include "glib_text.h"
#include "number_text.h"
#include "precondition.h"
#include "time_text.h"

namespace detail {

namespace {

/* The text is owned here until it is handed to the caller. */
struct gstring_deleter {
  // TRUE frees the characters along with the GString. This runs only on the early returns of
  // render_status_xml, since success releases the pointer first.
  void operator()(GString *s) const noexcept { g_string_free(s, TRUE); }
};
using text_ptr = std::unique_ptr<GString, gstring_deleter>;

/* Every fragment fits the initial capacity, so the copy is nearly always
 * straight into the buffer; GLib's general insert costs more than the copy
 * itself for pieces this short. */
void append(GString *text, std::string_view piece)
{
  // The strict comparison keeps one byte for the terminator: with 500 allocated and 490 used, 9
  // characters are copied here, while 10 go to GLib.
  if (text->len + piece.size() < text->allocated_len) {
    std::memcpy(text->str + text->len, piece.data(), piece.size());
    text->len += piece.size();
    text->str[text->len] = '\0';
    return;
  }
  // This may move text->str, so no pointer into the text may be kept across an append.
  g_string_append_len(text, piece.data(), static_cast<gssize>(piece.size()));
}

void append_number(GString *text, float value)
{
  char buffer[FIXED6_TEXT_MAX];
  // The returned view points into the local buffer, so it has to be copied before this function
  // returns.
  append(text, fixed6_text(value, buffer));
}

// Gives the empty string for an invalid status. Both public render calls refuse that status on a
// supported axis, so it does not reach the document through them.
std::string_view move_status_text(wsptzmd_move_status status)
{
  switch (status) {
  case PTZ_MOVE_STATUS_IDLE:
    return "IDLE";
  case PTZ_MOVE_STATUS_MOVING:
    return "MOVING";
  case PTZ_MOVE_STATUS_UNKNOWN:
    return "UNKNOWN";
  default:
    return "";
  }
}

bool append_pantilt_position(GString *text, const wsptzmd_handle *h, const wsptzmd_sample *sample)
{
  float x, y;
  // Converting before the first append means a failure adds no half-written element. It also
  // guards the name lookup below, as an index outside 0..2 fails here. In space 0, pan 90 and tilt
  // -45 give x="0.500000" and y="-0.250000".
  if (!pantilt_convert(h->pantilt_space, sample, &x, &y))
    return false;
  append(text, "    <tt:PanTilt x=\"");
  append_number(text, x);
  append(text, "\" y=\"");
  append_number(text, y);
  append(text, "\" space=\"");
  append(text, PANTILT_SPACES_URI);
  append(text, PANTILT_SPACE_NAMES[h->pantilt_space]);
  append(text, "\" />\n");
  return true;
}

bool append_zoom_position(GString *text, const wsptzmd_handle *h, const wsptzmd_sample *sample)
{
  float x;
  // Space 1 (millimetres) fails for every sample, so a handle set to it gets no document whenever
  // a zoom position is included.
  if (!zoom_convert(h->zoom_space, sample, &x))
    return false;
  append(text, "    <tt:Zoom x=\"");
  append_number(text, x);
  append(text, "\" space=\"");
  append(text, ZOOM_SPACES_URI);
  append(text, ZOOM_SPACE_NAMES[h->zoom_space]);
  append(text, "\" />\n");
  return true;
}

/* Every time a sample can hold today is written here; GLib writes (or
 * refuses, with its own critical and a NULL) the others as it always has.
 * The document fails with that NULL rather than carry "(null)" as its
 * time. */
bool append_utc_time(GString *text, const wsptzmd_sample *sample)
{
  char buffer[UTC_TIME_TEXT_MAX];
  // An empty result is the signal to fall back to GLib; a valid time is never empty.
  const std::string_view direct = utc_time_text(sample->time.tv_sec, sample->time.tv_usec, buffer);
  if (!direct.empty()) {
    append(text, direct);
    return true;
  }
  // GLib marks GTimeVal functions as deprecated, and this one takes a non-const pointer, hence the
  // cast.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  glib_text glib(g_time_val_to_iso8601(const_cast<GTimeVal *>(&sample->time)));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!glib)
    return false;
  append(text, glib.get());
  return true;
}

} // namespace

// Builds the document in a buffer owned by `text` and sets *xml only at the very end, so each
// early return drops the partial text. At the end, release() gives up ownership before
// g_string_free with FALSE turns the GString into a plain string; without it the deleter would
// free the same GString again.
bool render_status_xml(const wsptzmd_handle *h, const wsptzmd_sample *sample,
                       const wsptzmd_filter &filter, const render_include &include,
                       char **xml) noexcept
{
  text_ptr text(g_string_sized_new(500));
  append(text.get(), "<tt:PTZStatus>\n");

  // This test ignores the support flags, which are checked per axis inside. Both callers already
  // fold support into `include`; one that did not could get an empty tt:Position element.
  if (filter.position && (include.pantilt_position || include.zoom_position)) {
    append(text.get(), "  <tt:Position>\n");
    // One failed conversion abandons the whole document, not just its axis.
    if (h->pantilt_status_supported && include.pantilt_position &&
        !append_pantilt_position(text.get(), h, sample))
      return false;
    if (h->zoom_status_supported && include.zoom_position &&
        !append_zoom_position(text.get(), h, sample))
      return false;
    append(text.get(), "  </tt:Position>\n");
  }

  if (filter.status && (include.pantilt_status || include.zoom_status)) {
    append(text.get(), "  <tt:MoveStatus>\n");
    if (h->pantilt_status_supported && include.pantilt_status) {
      append(text.get(), "    <tt:PanTilt>");
      append(text.get(), move_status_text(sample->pantilt_status));
      append(text.get(), "</tt:PanTilt>\n");
    }
    if (h->zoom_status_supported && include.zoom_status) {
      append(text.get(), "    <tt:Zoom>");
      append(text.get(), move_status_text(sample->zoom_status));
      append(text.get(), "</tt:Zoom>\n");
    }
    append(text.get(), "  </tt:MoveStatus>\n");
  }

  append(text.get(), "  <tt:UtcTime>");
  if (!append_utc_time(text.get(), sample))
    return false;
  append(text.get(), "</tt:UtcTime>\n");
  append(text.get(), "</tt:PTZStatus>\n");

  *xml = g_string_free(text.release(), FALSE);
  return true;
}

} // namespace detail

extern "C" WSPTZMD_API gboolean wsptzmd_render_xml(const wsptzmd_handle *h,
                                                   const wsptzmd_sample *sample,
                                                   char **xml) noexcept
{
  WSPTZMD_RETURN_VAL_IF_FAIL(sample && xml && (*xml == NULL), FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(h, FALSE);
  // An invalid status refuses the document even if the filter asks for positions only, because
  // sampling has then blanked the position to 0, which would read as a real one.
  WSPTZMD_RETURN_VAL_IF_FAIL(
      !h->pantilt_status_supported || sample->pantilt_status != PTZ_MOVE_STATUS_INVALID, FALSE);
  WSPTZMD_RETURN_VAL_IF_FAIL(
      !h->zoom_status_supported || sample->zoom_status != PTZ_MOVE_STATUS_INVALID, FALSE);

  // The initialisers are positional and must follow the member order of render_include: both
  // statuses, then both positions.
  const detail::render_include include = {
      h->filter.status && h->pantilt_status_supported,
      h->filter.status && h->zoom_status_supported,
      h->filter.position && h->pantilt_status_supported,
      h->filter.position && h->zoom_status_supported,
  };
  return detail::render_status_xml(h, sample, h->filter, include, xml);
}
