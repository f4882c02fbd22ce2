// SPDX-License-Identifier: MIT
#include "model.h"

#include <cmath>
#include <cstring>

namespace model {

const char *const PANTILT_PREFIX = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/";
const char *const ZOOM_PREFIX = "http://www.onvif.org/ver10/tptz/ZoomSpaces/";
// The index in this list is the space number that a handle carries and that write() branches on,
// so the order must not change. The same goes for ZOOM_NAMES.
const char *const PANTILT_NAMES[3] = {"PositionGenericSpace", "SphericalPositionSpaceDegrees",
                                      "DigitalPositionSpace"};
const char *const ZOOM_NAMES[3] = {"PositionGenericSpace", "PositionSpaceMillimeter",
                                   "NormalizedDigitalPosition"};

// The order is that of the values set_up takes: v[0] is UPDATE_RATE, v[4] is ZOOM_DURMO.
const std::vector<const char *> SETUP_NAMES = {"UPDATE_RATE", "PAN_STATUS", "TILT_STATUS",
                                               "ZOOM_STATUS", "ZOOM_DURMO"};
// The order is that of the values sample_from takes, from v[0] for PAN_STATUS to v[6] for
// ZOOM_DURMO.
const std::vector<const char *> SAMPLING_NAMES = {
    "PAN_STATUS", "TILT_STATUS", "ZOOM_STATUS", "PAN_DEG", "TILT_DEG", "ZOOM_MAG", "ZOOM_DURMO"};

namespace {

/* The C locale's white space, which is what a URI may be padded with. */
bool white(char c)
{
  // Spelled out instead of calling isspace, whose answer follows the current locale and which
  // needs an unsigned char value.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int space_of(const std::string &uri, const std::string &prefix, const char *const (&names)[3])
{
  std::size_t at = 0;
  while (at < uri.size() && white(uri[at]))
    ++at;
  // `at` is at most the size here, even for an empty or all-blank URI, so compare cannot throw; a
  // URI that is too short just compares unequal.
  if (uri.compare(at, prefix.size(), prefix) != 0)
    return -1;
  at += prefix.size();
  for (int i = 0; i < 3; ++i) {
    const std::string name = names[i];
    if (uri.compare(at, name.size(), name) != 0)
      continue;
    const std::size_t end = at + name.size();
    // The name must end at the end of the URI or at white space; what comes after that white space
    // is not looked at. So "PositionGenericSpace x" after the prefix gives 0 and
    // "PositionGenericSpaceX" gives -1. Giving up at once is right because no name in either list
    // begins with another.
    return end == uri.size() || white(uri[end]) ? i : -1;
  }
  return -1;
}

bool usable(int32_t status)
{
  return status >= 0 && status <= 2;
}

// The range is tested before the cast, so a code such as 7 or -1 never reaches the enum as it is
// but becomes PTZ_MOVE_STATUS_INVALID.
wsptzmd_move_status status_of(int32_t code)
{
  return usable(code) ? static_cast<wsptzmd_move_status>(code) : PTZ_MOVE_STATUS_INVALID;
}

float float_of(uint32_t bits)
{
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

/* floor, then toward zero into int32, saturating; the argument is never
 * NaN here (NaN fails both range tests before it). */
int32_t whole_degrees(float a)
{
  const float f = std::floor(a);
  // The bound is 2^31, which a float holds exactly; INT32_MAX would be rounded up to it. Casting a
  // float outside the int32 range is undefined, hence the two tests before the cast.
  if (f >= 2147483648.0f)
    return INT32_MAX;
  if (f <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(f);
}

float normalize(float a)
{
  if (a < -180.0f || a > 180.0f) {
    const int32_t n = whole_degrees(a);
    float v = a - static_cast<float>((n / 360) * 360);
    // A value exactly on the limit is kept, so 540 becomes 180 and -540 becomes -180, not the
    // opposite end.
    if (a < -180.0f && v < -180.0f)
      v += 360.0f;
    if (a > 180.0f && v > 180.0f)
      v -= 360.0f;
    return v;
  }
  return a;
}

// Takes the plain integer because a sample may hold any int. Codes other than the three named give
// an empty text, which write() puts between the tags as it is.
const char *status_text(int32_t s)
{
  switch (s) {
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

} // namespace

int pantilt_space_of(const std::string &uri)
{
  return space_of(uri, PANTILT_PREFIX, PANTILT_NAMES);
}

int zoom_space_of(const std::string &uri)
{
  return space_of(uri, ZOOM_PREFIX, ZOOM_NAMES);
}

std::string group_name(guint32 group)
{
  return "PTZ_POSITION_IS" + std::to_string(group);
}

// Derives the handle's fields from the set-up values. Nothing is refused here: a bad status only
// turns off the half it belongs to, and the spaces are taken as given.
handle set_up(guint32 group, const wsptzmd_filter &filter, int pantilt_space, int zoom_space,
              const int32_t (&v)[5])
{
  const int32_t rate = v[0], pan = v[1], tilt = v[2], zoom = v[3], durmo = v[4];
  handle h{};
  h.group = group;
  // Zero and negative rates are caught before the division. 30 gives 33, as the division
  // truncates; without the upper case a rate of 1001 would give 0, the result kept for "no rate".
  h.sampling_interval = rate <= 0 ? 0 : rate >= 1000 ? 1 : 1000 / rate;
  // One bad axis turns off both: pan and tilt are supported together or not at all.
  h.pantilt_supported = usable(pan) && usable(tilt);
  // There is no lower bound on the zoom value, so a negative one still counts as supported;
  // write() refuses it later if the space is the generic one.
  h.zoom_supported = usable(zoom) && durmo < 32765;
  h.filter = filter;
  h.pantilt_space = pantilt_space;
  h.zoom_space = zoom_space;
  return h;
}

wsptzmd_sample sample_from(const uint32_t (&v)[7])
{
  const wsptzmd_move_status pan = status_of(static_cast<int32_t>(v[0]));
  const wsptzmd_move_status tilt = status_of(static_cast<int32_t>(v[1]));
  // Zeroed first, so the fields skipped below compare equal to a zeroed sample.
  wsptzmd_sample s{};
  // The worse status of the two axes wins, in the order invalid, unknown, moving, idle: pan moving
  // with tilt unknown gives unknown.
  if (pan == PTZ_MOVE_STATUS_INVALID || tilt == PTZ_MOVE_STATUS_INVALID)
    s.pantilt_status = PTZ_MOVE_STATUS_INVALID;
  else if (pan == PTZ_MOVE_STATUS_UNKNOWN || tilt == PTZ_MOVE_STATUS_UNKNOWN)
    s.pantilt_status = PTZ_MOVE_STATUS_UNKNOWN;
  else if (pan == PTZ_MOVE_STATUS_MOVING || tilt == PTZ_MOVE_STATUS_MOVING)
    s.pantilt_status = PTZ_MOVE_STATUS_MOVING;
  else
    s.pantilt_status = PTZ_MOVE_STATUS_IDLE;
  s.zoom_status = status_of(static_cast<int32_t>(v[2]));
  // Pan and tilt are copied only if both axes have a valid status; with one invalid, both angles
  // stay 0.
  if (fuzz::status_code(s.pantilt_status) != PTZ_MOVE_STATUS_INVALID) {
    s.pan = float_of(v[3]);
    s.tilt = float_of(v[4]);
  }
  if (fuzz::status_code(s.zoom_status) != PTZ_MOVE_STATUS_INVALID) {
    s.zoom_mag = float_of(v[5]);
    s.zoom_durmo = static_cast<int32_t>(v[6]);
  }
  return s;
}

// Builds the text in a local string and hands it over only at the very end, so every early return
// gives ok false and an empty xml.
render_result write(const handle &h, const wsptzmd_sample &sample, const include &inc)
{
  render_result r;
  std::string xml = "<tt:PTZStatus>\n";

  // render_full and render_changes ask only for items that the handle supports, so from them an
  // opened Position gets at least one child.
  if (h.filter.position && (inc.pantilt_position || inc.zoom_position)) {
    xml += "  <tt:Position>\n";
    if (h.pantilt_supported && inc.pantilt_position) {
      const float p = normalize(sample.pan), t = normalize(sample.tilt);
      // Space 1 keeps the degrees. Space 0 maps -180..180 to -1..1, so -90 gives -0.5; space 2
      // maps it to 0..1, so -90 gives 0.25. The arithmetic stays in float, since rounding in
      // double could change the last printed digits.
      float x = p, y = t;
      if (h.pantilt_space == 0) {
        x = p / 180.0f;
        y = t / 180.0f;
      } else if (h.pantilt_space == 2) {
        x = (p + 180.0f) / 360.0f;
        y = (t + 180.0f) / 360.0f;
      }
      xml += "    <tt:PanTilt x=\"" + fuzz::fixed6(static_cast<double>(x)) + "\" y=\"" +
             fuzz::fixed6(static_cast<double>(y)) + "\" space=\"" + PANTILT_PREFIX +
             PANTILT_NAMES[h.pantilt_space] + "\" />\n";
    }
    if (h.zoom_supported && inc.zoom_position) {
      float x;
      if (h.zoom_space == 0) {
        if (!(0 <= sample.zoom_durmo && sample.zoom_durmo <= 9999)) {
          r.messages.push_back(fuzz::critical(
              "zoom_convert_to_position_generic_space",
              "0 <= sample->zoom_durmo && sample->zoom_durmo <= ZOOM_DURMO_MAX_INT"));
          return r;
        }
        // Runs from 0 to 1: the test above admits only 0 to 9999.
        x = static_cast<float>(sample.zoom_durmo) / 9999.0f;
      } else if (h.zoom_space == 1) {
        // This space fails the document without any message, unlike the two range failures around
        // it.
        return r;
      } else {
        // Written as a negation so that NaN is refused too; `zoom_mag < 1` would let it through.
        if (!(sample.zoom_mag >= 1)) {
          r.messages.push_back(fuzz::critical("zoom_convert_to_normalized_digital_position",
                                              "sample->zoom_mag >= 1"));
          return r;
        }
        x = sample.zoom_mag;
      }
      xml += "    <tt:Zoom x=\"" + fuzz::fixed6(static_cast<double>(x)) + "\" space=\"" +
             ZOOM_PREFIX + ZOOM_NAMES[h.zoom_space] + "\" />\n";
    }
    xml += "  </tt:Position>\n";
  }

  // MoveStatus always follows Position, the order that ptz_status_problem insists on.
  if (h.filter.status && (inc.pantilt_status || inc.zoom_status)) {
    xml += "  <tt:MoveStatus>\n";
    if (h.pantilt_supported && inc.pantilt_status)
      xml += std::string("    <tt:PanTilt>") +
             status_text(fuzz::status_code(sample.pantilt_status)) + "</tt:PanTilt>\n";
    if (h.zoom_supported && inc.zoom_status)
      xml += std::string("    <tt:Zoom>") + status_text(fuzz::status_code(sample.zoom_status)) +
             "</tt:Zoom>\n";
    xml += "  </tt:MoveStatus>\n";
  }

  /* The time is GLib's text, and a time GLib refuses fails the document
   * with GLib's own messages (in its domain; none for a year it cannot
   * hold). The caller has taken every earlier message. */
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal time = sample.time;
  // Works on a copy, as the function takes a non-const pointer. The take_messages call after it
  // clears what this call logged; otherwise the model's own messages would be counted as the
  // library's.
  char *time_text = g_time_val_to_iso8601(&time);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const std::vector<fuzz::log_message> formatter = fuzz::take_messages();
  if (!time_text) {
    // Nothing is lost by the assignment: the branches above that add a message have returned.
    r.messages = formatter;
    return r;
  }
  xml += std::string("  <tt:UtcTime>") + time_text + "</tt:UtcTime>\n";
  g_free(time_text);
  xml += "</tt:PTZStatus>\n";
  r.ok = true;
  r.xml = xml;
  return r;
}

render_result render_full(const handle &h, const wsptzmd_sample &sample)
{
  render_result r;
  // Pan/tilt is tested before zoom and the first failure returns, so a sample that is bad in both
  // halves gives one message. An invalid status in an unsupported half does no harm.
  if (h.pantilt_supported && fuzz::status_code(sample.pantilt_status) == PTZ_MOVE_STATUS_INVALID) {
    r.messages.push_back(fuzz::critical(
        "wsptzmd_render_xml",
        "!h->pantilt_status_supported || sample->pantilt_status != PTZ_MOVE_STATUS_INVALID"));
    return r;
  }
  if (h.zoom_supported && fuzz::status_code(sample.zoom_status) == PTZ_MOVE_STATUS_INVALID) {
    r.messages.push_back(fuzz::critical(
        "wsptzmd_render_xml",
        "!h->zoom_status_supported || sample->zoom_status != PTZ_MOVE_STATUS_INVALID"));
    return r;
  }
  const bool status = h.filter.status != 0, position = h.filter.position != 0;
  // The braces fill `include` by position: both statuses, then both positions. With nothing
  // wanted, the document holds just the UtcTime.
  return write(h, sample,
               {status && h.pantilt_supported, status && h.zoom_supported,
                position && h.pantilt_supported, position && h.zoom_supported});
}

render_result render_changes(const handle &h, const wsptzmd_sample &prev,
                             const wsptzmd_sample &next, bool *preconditions_hold, bool *changed)
{
  render_result r;
  *preconditions_hold = false;
  *changed = false;
  // Both samples must be valid, as the comparison below reads the values of each.
  const bool pt_valid = fuzz::status_code(prev.pantilt_status) != PTZ_MOVE_STATUS_INVALID &&
                        fuzz::status_code(next.pantilt_status) != PTZ_MOVE_STATUS_INVALID;
  const bool zoom_valid = fuzz::status_code(prev.zoom_status) != PTZ_MOVE_STATUS_INVALID &&
                          fuzz::status_code(next.zoom_status) != PTZ_MOVE_STATUS_INVALID;
  if (h.pantilt_supported && !pt_valid) {
    r.messages.push_back(
        fuzz::critical("wsptzmd_render_changes_xml",
                       "!h->pantilt_status_supported || (new_sample->pantilt_status != "
                       "PTZ_MOVE_STATUS_INVALID && prev_sample->pantilt_status != "
                       "PTZ_MOVE_STATUS_INVALID)"));
    return r;
  }
  if (h.zoom_supported && !zoom_valid) {
    r.messages.push_back(fuzz::critical(
        "wsptzmd_render_changes_xml",
        "!h->zoom_status_supported || (new_sample->zoom_status != PTZ_MOVE_STATUS_INVALID && "
        "prev_sample->zoom_status != PTZ_MOVE_STATUS_INVALID)"));
    return r;
  }
  *preconditions_hold = true;

  const bool status = h.filter.status != 0, position = h.filter.position != 0;
  include inc{};
  // Past the checks above, a supported half is valid in both samples, so this test can fail only
  // for an unsupported one, whose items stay false.
  if (pt_valid) {
    inc.pantilt_status =
        status && h.pantilt_supported &&
        fuzz::status_code(prev.pantilt_status) != fuzz::status_code(next.pantilt_status);
    // Compares the raw angles, not the normalized ones: going from 180 to 540 is a change though
    // both are written alike. NaN differs even from NaN, so it counts as a change each time, while
    // 0 and -0 are equal.
    inc.pantilt_position =
        position && h.pantilt_supported && (prev.pan != next.pan || prev.tilt != next.tilt);
  }
  if (zoom_valid) {
    inc.zoom_status = status && h.zoom_supported &&
                      fuzz::status_code(prev.zoom_status) != fuzz::status_code(next.zoom_status);
    // Either zoom value counts, whichever one the space writes, so a Zoom element may repeat the
    // number of the document before.
    inc.zoom_position = position && h.zoom_supported &&
                        (prev.zoom_durmo != next.zoom_durmo || prev.zoom_mag != next.zoom_mag);
  }
  *changed = inc.any();
  // No change is a success with an empty xml. It returns before the time is formatted, so a time
  // GLib would refuse does not matter here.
  if (!*changed) {
    r.ok = true;
    return r;
  }
  // The previous sample only decides what is included; the values and the time come from the new
  // one.
  return write(h, next, inc);
}

} // namespace model
