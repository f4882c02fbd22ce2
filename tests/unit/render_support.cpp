// SPDX-License-Identifier: MIT
#include "render_support.h"

#include "schema_check.h"

namespace test {

namespace ptz {

// Builds expected PTZStatus texts from nested string pieces, and provides the sample and fixture
// calls that the rendering tests share. A test composes elements into a position or move status,
// wraps them with a time into a document, and compares that with what render or render_changes
// returns. Indentation and line ends are part of the pieces, because the comparison is exact. The
// fixture calls check success, stray null strings and the schema before they hand the text back.
std::string document(const std::string &body, const std::string &time)
{
  return "<tt:PTZStatus>\n" + body + "  <tt:UtcTime>" + time + "</tt:UtcTime>\n</tt:PTZStatus>\n";
}

std::string position(const std::string &elements)
{
  return "  <tt:Position>\n" + elements + "  </tt:Position>\n";
}

// Coordinates are passed as text, so a test spells out the exact digits and no float formatting is
// repeated here.
std::string pantilt_at(const std::string &x, const std::string &y, const std::string &space_name)
{
  return "    <tt:PanTilt x=\"" + x + "\" y=\"" + y +
         "\" space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/" + space_name + "\" />\n";
}

std::string zoom_at(const std::string &x, const std::string &space_name)
{
  return "    <tt:Zoom x=\"" + x + "\" space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/" +
         space_name + "\" />\n";
}

std::string move_status(const std::string &elements)
{
  return "  <tt:MoveStatus>\n" + elements + "  </tt:MoveStatus>\n";
}

std::string pantilt_status(const std::string &status)
{
  return "    <tt:PanTilt>" + status + "</tt:PanTilt>\n";
}

std::string zoom_status(const std::string &status)
{
  return "    <tt:Zoom>" + status + "</tt:Zoom>\n";
}

} // namespace ptz

wsptzmd_sample example_sample()
{
  // Value-initialised, so a field not set below is zero.
  wsptzmd_sample s{};
  s.pantilt_status = PTZ_MOVE_STATUS_MOVING;
  s.zoom_status = PTZ_MOVE_STATUS_IDLE;
  // Chosen to give distinct coordinates: in the generic spaces 30 / 180 is 0.166667, -45 / 180 is
  // -0.250000 and 5000 / 9999 is 0.500050.
  s.pan = 30.0f;
  s.tilt = -45.0f;
  s.zoom_durmo = 5000;
  s.zoom_mag = 2.5f;
  s.time.tv_sec = 1356998400;
  s.time.tv_usec = 123456;
  return s;
}

wsptzmd_handle *render_fixture::device_handle(const char *pantilt_space, const char *zoom_space,
                                              wsptzmd_filter filter, bool pantilt_supported,
                                              bool zoom_supported)
{
  // The device has to be set up before the handle is made on it; 3 and 5 are the out-of-range
  // statuses.
  fake_status_cache::set_device(10, pantilt_supported ? 0 : 3, 0, zoom_supported ? 0 : 5);
  wsptzmd_handle *h = make_handle(pantilt_space, zoom_space, filter);
  // Starts at -1, so a flag left unwritten matches neither TRUE nor FALSE.
  gboolean pantilt = -1, zoom = -1;
  EXPECT_TRUE(wsptzmd_get_support(h, &pantilt, &zoom));
  EXPECT_EQ(pantilt_supported ? TRUE : FALSE, pantilt);
  EXPECT_EQ(zoom_supported ? TRUE : FALSE, zoom);
  return h;
}

std::string render_fixture::render(const wsptzmd_handle *h, const wsptzmd_sample &sample,
                                   bool schema_checked)
{
  // Must start as NULL, which wsptzmd_render_xml requires of *xml.
  char *xml = nullptr;
  EXPECT_EQ(TRUE, wsptzmd_render_xml(h, &sample, &xml));
  EXPECT_NE(nullptr, xml);
  const std::string text = take_text(xml);
  // "(null)" is what printf-style formatting may write for a null string.
  EXPECT_EQ(std::string::npos, text.find("(null)")) << text;
  if (schema_checked) {
    EXPECT_TRUE(schema_valid(text));
  }
  return text;
}

render_fixture::change_result render_fixture::render_changes(const wsptzmd_handle *h,
                                                             const wsptzmd_sample &prev,
                                                             const wsptzmd_sample &next,
                                                             bool schema_checked)
{
  // The -1 shows up as a mismatch if the call never writes the flag while it returns text.
  change_result result{-1, ""};
  char *xml = nullptr;
  EXPECT_EQ(TRUE, wsptzmd_render_changes_xml(h, &prev, &next, &result.changed, &xml));
  EXPECT_EQ(result.changed == TRUE, xml != nullptr) << "changed " << result.changed;
  result.text = take_text(xml);
  EXPECT_EQ(std::string::npos, result.text.find("(null)")) << result.text;
  // Without a change the text is empty, which is no document to validate.
  if (result.changed && schema_checked) {
    EXPECT_TRUE(schema_valid(result.text));
  }
  return result;
}

} // namespace test
