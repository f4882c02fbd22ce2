// SPDX-License-Identifier: MIT
#include "baselines.h"

#include <cmath>
#include <cstdio>

#include <libxml/xmlwriter.h>

namespace bench {

namespace {

/* A space attribute is a URI prefix and the handle's space name, as a
 * writer that serves every space would put them together. */
constexpr const char PANTILT_SPACES_URI[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
constexpr const char ZOOM_SPACES_URI[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";
constexpr const char GENERIC_SPACE[] = "PositionGenericSpace";

/* What a competing writer has to compute too: angles folded into
 * -180..180, then the generic spaces' scales. In-range angles, the usual
 * case, cost two comparisons. */
float fold_degrees(float a)
{
  if (a >= -180.0f && a <= 180.0f)
    return a;
  float v = std::fmod(a, 360.0f);
  if (v > 180.0f)
    v -= 360.0f;
  else if (v < -180.0f)
    v += 360.0f;
  return v;
}

struct generic_position {
  double x, y, zoom;
};

generic_position to_generic(const wsptzmd_sample *sample)
{
  return {static_cast<double>(fold_degrees(sample->pan) / 180.0f),
          static_cast<double>(fold_degrees(sample->tilt) / 180.0f),
          static_cast<double>(static_cast<float>(sample->zoom_durmo) / 9999.0f)};
}

const char *status_text(wsptzmd_move_status status)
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

char *time_text(const wsptzmd_sample *sample)
{
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return g_time_val_to_iso8601(const_cast<GTimeVal *>(&sample->time));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

} // namespace

char *baseline_time_text(const wsptzmd_sample *sample)
{
  return time_text(sample);
}

/*
 * The fragment is formatted on the stack and then copied into a string of
 * its exact size with g_strndup: the library hands its caller a string to
 * release with g_free, so a baseline that stopped at the stack buffer would
 * be doing less work than the call it is compared with.
 */
char *baseline_snprintf(const wsptzmd_sample *sample)
{
  g_autofree char *time = time_text(sample);
  if (!time)
    return nullptr;
  const generic_position p = to_generic(sample);
  char buffer[1024];
  const int n = std::snprintf(buffer, sizeof buffer,
                              "<tt:PTZStatus>\n"
                              "  <tt:Position>\n"
                              "    <tt:PanTilt x=\"%f\" y=\"%f\" space=\"%s%s\" />\n"
                              "    <tt:Zoom x=\"%f\" space=\"%s%s\" />\n"
                              "  </tt:Position>\n"
                              "  <tt:MoveStatus>\n"
                              "    <tt:PanTilt>%s</tt:PanTilt>\n"
                              "    <tt:Zoom>%s</tt:Zoom>\n"
                              "  </tt:MoveStatus>\n"
                              "  <tt:UtcTime>%s</tt:UtcTime>\n"
                              "</tt:PTZStatus>\n",
                              p.x, p.y, PANTILT_SPACES_URI, GENERIC_SPACE, p.zoom, ZOOM_SPACES_URI,
                              GENERIC_SPACE, status_text(sample->pantilt_status),
                              status_text(sample->zoom_status), time);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
    return nullptr;
  return g_strndup(buffer, static_cast<gsize>(n));
}

/*
 * A writer and a buffer per call, indented two spaces, as a team would use
 * xmlTextWriter for a fragment that is handed away. The text is copied out
 * with g_strndup for the same reason as above (the xmlBuffer's memory
 * belongs to libxml2's allocator, not to g_free).
 *
 * xmlTextWriter closes an empty element as "/>", with no space before it,
 * and has no option for " />": its text differs from the library's in
 * exactly that, on the PanTilt and Zoom position elements (two bytes in
 * all). Everything else is byte for byte the same.
 */
char *baseline_xml_text_writer(const wsptzmd_sample *sample)
{
  g_autofree char *time = time_text(sample);
  if (!time)
    return nullptr;
  const generic_position p = to_generic(sample);

  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer)
    return nullptr;
  xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
  if (!w) {
    xmlBufferFree(buffer);
    return nullptr;
  }
  const auto name = [](const char *s) { return reinterpret_cast<const xmlChar *>(s); };
  bool ok =
      xmlTextWriterSetIndent(w, 1) >= 0 && xmlTextWriterSetIndentString(w, name("  ")) >= 0 &&
      xmlTextWriterStartElement(w, name("tt:PTZStatus")) >= 0 &&
      xmlTextWriterStartElement(w, name("tt:Position")) >= 0 &&
      xmlTextWriterStartElement(w, name("tt:PanTilt")) >= 0 &&
      xmlTextWriterWriteFormatAttribute(w, name("x"), "%f", p.x) >= 0 &&
      xmlTextWriterWriteFormatAttribute(w, name("y"), "%f", p.y) >= 0 &&
      xmlTextWriterWriteFormatAttribute(w, name("space"), "%s%s", PANTILT_SPACES_URI,
                                        GENERIC_SPACE) >= 0 &&
      xmlTextWriterEndElement(w) >= 0 && xmlTextWriterStartElement(w, name("tt:Zoom")) >= 0 &&
      xmlTextWriterWriteFormatAttribute(w, name("x"), "%f", p.zoom) >= 0 &&
      xmlTextWriterWriteFormatAttribute(w, name("space"), "%s%s", ZOOM_SPACES_URI, GENERIC_SPACE) >=
          0 &&
      xmlTextWriterEndElement(w) >= 0 && xmlTextWriterEndElement(w) >= 0 &&
      xmlTextWriterStartElement(w, name("tt:MoveStatus")) >= 0 &&
      xmlTextWriterWriteElement(w, name("tt:PanTilt"), name(status_text(sample->pantilt_status))) >=
          0 &&
      xmlTextWriterWriteElement(w, name("tt:Zoom"), name(status_text(sample->zoom_status))) >= 0 &&
      xmlTextWriterEndElement(w) >= 0 &&
      xmlTextWriterWriteElement(w, name("tt:UtcTime"), name(time)) >= 0 &&
      xmlTextWriterEndElement(w) >= 0 && xmlTextWriterFlush(w) >= 0;
  xmlFreeTextWriter(w);
  char *text = ok ? g_strndup(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                              static_cast<gsize>(xmlBufferLength(buffer)))
                  : nullptr;
  xmlBufferFree(buffer);
  return text;
}

} // namespace bench
