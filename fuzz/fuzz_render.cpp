// SPDX-License-Identifier: MIT
/*
 * Sampling and both renderers on one handle, in any order, on sampled and
 * on caller-made samples.
 *
 * Input, little-endian, read from the front (missing bytes read as 0):
 *   set-up: u32 group (0 is taken as 1); u8 spaces (low nibble % 3 pan-tilt,
 *     high nibble % 3 zoom); u8 decoration (bit 0 leading white space,
 *     bit 1 text after the name); u32 filter.status, u32 filter.position;
 *     UPDATE_RATE int, PAN_STATUS, TILT_STATUS, ZOOM_STATUS status,
 *     ZOOM_DURMO int
 *   then operations until the input ends, each an u8 % 5 and its operands:
 *     0 sample:  u8 slot, u8 misuse, PAN_STATUS, TILT_STATUS, ZOOM_STATUS
 *                status, PAN_DEG, TILT_DEG, ZOOM_MAG float, ZOOM_DURMO int,
 *                u8 count (0xE0 or more takes an i32 count, else the right one)
 *     1 set:     u8 slot, pantilt_status, zoom_status status, pan, tilt,
 *                zoom_mag float, zoom_durmo int, time
 *     2 copy:    u8 from, u8 to, u8 (bit 0: then give the copy a new time)
 *     3 render:  u8 slot, u8 misuse
 *     4 changes: u8 previous slot, u8 newest slot, u8 misuse
 *   slots are % 3; a misuse byte acts only with its top three bits set.
 *   status: u8 below 0xE0 gives (u8 % 4) - 1, else an i32 follows
 *   int:    u8 below 0xC0 takes an i16, else an i32
 *   float:  u8 below 0x40 takes an i16 / 16, below 0x80 picks one of the
 *           special values below, else any bit pattern (u32)
 *   time:   u8 below 0x80 takes u32 seconds, below 0xC0 i64 seconds folded
 *           into the years 0 to 10999, either with u32 % 1000000
 *           microseconds (bit 0 set: no microseconds); else i64 seconds,
 *           i64 microseconds
 *
 * Checked: every result against the rules, to the exact text; every
 * document with libxml2 for its shape; identical samples without NaN
 * never report a change; a failed call leaves its outputs as they were;
 * nothing leaks.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "fuzz_support.h"
#include "model.h"
#include "wsptzmd.h"
#include "xml_check.h"

namespace {

constexpr float SPECIAL_FLOATS[] = {
    0.0f,
    -0.0f,
    1.0f,
    0.999f,
    180.0f,
    -180.0f,
    180.00002f,
    -180.00002f,
    360.0f,
    540.0f,
    -540.0f,
    0.0078125f,
    2147483648.0f,
    -2147483648.0f,
    2147484160.0f,
    1e10f,
    std::numeric_limits<float>::max(),
    -std::numeric_limits<float>::max(),
    std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
};

int32_t status_value(fuzz::input_reader &in)
{
  const uint8_t b = in.u8();
  return b < 0xE0 ? (b % 4) - 1 : in.i32();
}

int32_t int_value(fuzz::input_reader &in)
{
  const uint8_t b = in.u8();
  if (b >= 0xC0)
    return in.i32();
  const auto low = in.u8();
  return static_cast<int16_t>(low | (in.u8() << 8));
}

float float_value(fuzz::input_reader &in)
{
  const uint8_t b = in.u8();
  if (b < 0x40) {
    const auto low = in.u8();
    return static_cast<float>(static_cast<int16_t>(low | (in.u8() << 8))) / 16.0f;
  }
  if (b < 0x80)
    return SPECIAL_FLOATS[b % G_N_ELEMENTS(SPECIAL_FLOATS)];
  return in.raw_float();
}

uint32_t bits_of(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

/* The years 0 to 10999 in seconds: the library writes the years 1000 to
 * 9999 itself and leaves the others to GLib. */
constexpr int64_t NEAR_FOUR_DIGIT_YEARS_FIRST = -62167219200;
constexpr uint64_t NEAR_FOUR_DIGIT_YEARS_SPAN = 11000ull * 31556952;

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GTimeVal time_value(fuzz::input_reader &in)
{
  const uint8_t b = in.u8();
  GTimeVal t;
  if (b < 0x80) {
    t.tv_sec = static_cast<glong>(in.u32());
    t.tv_usec = static_cast<glong>(in.u32() % 1000000);
  } else if (b < 0xC0) {
    t.tv_sec = static_cast<glong>(
        NEAR_FOUR_DIGIT_YEARS_FIRST +
        static_cast<int64_t>(static_cast<uint64_t>(in.i64()) % NEAR_FOUR_DIGIT_YEARS_SPAN));
    t.tv_usec = static_cast<glong>(in.u32() % 1000000);
  } else {
    t.tv_sec = static_cast<glong>(in.i64());
    t.tv_usec = static_cast<glong>(in.i64());
  }
  if (b < 0xC0 && (b & 1))
    t.tv_usec = 0;
  return t;
}

bool time_before(const GTimeVal &a, const GTimeVal &b)
{
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}
G_GNUC_END_IGNORE_DEPRECATIONS

std::string describe(const wsptzmd_sample &s)
{
  char text[256];
  std::snprintf(text, sizeof text,
                "{pantilt %d, zoom %d, pan %a, tilt %a, durmo %d, mag %a, time %ld.%ld}",
                fuzz::status_code(s.pantilt_status), fuzz::status_code(s.zoom_status),
                static_cast<double>(s.pan), static_cast<double>(s.tilt), s.zoom_durmo,
                static_cast<double>(s.zoom_mag), static_cast<long>(s.time.tv_sec),
                static_cast<long>(s.time.tv_usec));
  return text;
}

class session {
public:
  session(wsptzmd_handle *h, const model::handle &m) : h_(h), m_(m)
  {
    pantilt_uri_ = std::string(model::PANTILT_PREFIX) + model::PANTILT_NAMES[m.pantilt_space];
    zoom_uri_ = std::string(model::ZOOM_PREFIX) + model::ZOOM_NAMES[m.zoom_space];
  }

  void sample(fuzz::input_reader &in);
  void set(fuzz::input_reader &in);
  void copy(fuzz::input_reader &in);
  void render(fuzz::input_reader &in);
  void changes(fuzz::input_reader &in);

private:
  void check_document(const char *xml, const model::render_result &want, const char *what);
  void check_changes(const wsptzmd_sample &prev, const wsptzmd_sample &next, uint8_t misuse);

  wsptzmd_handle *h_;
  model::handle m_;
  std::string pantilt_uri_, zoom_uri_;
  wsptzmd_sample slots_[3] = {};
};

void session::sample(fuzz::input_reader &in)
{
  wsptzmd_sample &slot = slots_[in.u8() % 3];
  const uint8_t m = in.u8();
  const uint8_t misuse = (m & 0xE0) == 0xE0 ? m & 3 : 0;
  uint32_t values[7];
  for (int i = 0; i < 3; ++i)
    values[i] = static_cast<uint32_t>(status_value(in));
  for (int i = 3; i < 6; ++i)
    values[i] = bits_of(float_value(in));
  values[6] = static_cast<uint32_t>(int_value(in));
  const int count = in.u8() >= 0xE0 ? in.i32() : 7;

  fuzz::cache_read read{model::group_name(m_.group), model::SAMPLING_NAMES, {}, count};
  read.values.assign(values, values + 7);
  fuzz::arm_cache_read(read);
  const wsptzmd_sample before = slot;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal t0, t1;
  g_get_current_time(&t0);
  const gboolean ok =
      wsptzmd_sample_state((misuse & 1) ? nullptr : h_, (misuse & 2) ? nullptr : &slot);
  g_get_current_time(&t1);
  G_GNUC_END_IGNORE_DEPRECATIONS
  fuzz::disarm_cache_read();

  if (misuse) {
    fuzz::expect_messages({fuzz::critical("wsptzmd_sample_state", (misuse & 1) ? "h" : "sample")},
                          "wsptzmd_sample_state misuse");
    FUZZ_CHECK(!ok && fuzz::cache_reads_made() == 0, "wsptzmd_sample_state misuse went on");
    FUZZ_CHECK(std::memcmp(&before, &slot, sizeof slot) == 0, "misuse changed the sample");
    return;
  }
  FUZZ_CHECK(fuzz::cache_reads_made() == 1, "wsptzmd_sample_state did not read the cache once");
  if (count != 7) {
    fuzz::expect_messages({fuzz::debug("scache sampling returned " + std::to_string(count) +
                                       " of 7 expected values")},
                          "a short sampling read");
    FUZZ_CHECK(!ok, "wsptzmd_sample_state succeeded on a count of %d", count);
    FUZZ_CHECK(std::memcmp(&before, &slot, sizeof slot) == 0, "a failed sample changed the sample");
    return;
  }
  fuzz::expect_messages({}, "wsptzmd_sample_state");
  FUZZ_CHECK(ok, "wsptzmd_sample_state failed");
  wsptzmd_sample want = model::sample_from(values);
  FUZZ_CHECK(!time_before(slot.time, t0) && !time_before(t1, slot.time),
             "sample time %ld.%06ld outside the call", static_cast<long>(slot.time.tv_sec),
             static_cast<long>(slot.time.tv_usec));
  want.time = slot.time;
  FUZZ_CHECK(std::memcmp(&want, &slot, sizeof slot) == 0, "sample %s, expected %s",
             describe(slot).c_str(), describe(want).c_str());
}

void session::set(fuzz::input_reader &in)
{
  wsptzmd_sample &slot = slots_[in.u8() % 3];
  fuzz::set_status_code(&slot.pantilt_status, status_value(in));
  fuzz::set_status_code(&slot.zoom_status, status_value(in));
  slot.pan = float_value(in);
  slot.tilt = float_value(in);
  slot.zoom_mag = float_value(in);
  slot.zoom_durmo = int_value(in);
  slot.time = time_value(in);
}

void session::copy(fuzz::input_reader &in)
{
  const wsptzmd_sample &from = slots_[in.u8() % 3];
  wsptzmd_sample &to = slots_[in.u8() % 3];
  to = from;
  if (in.u8() & 1)
    to.time = time_value(in);
}

void session::check_document(const char *xml, const model::render_result &want, const char *what)
{
  const std::string problem = fuzz::ptz_status_problem(xml, pantilt_uri_, zoom_uri_);
  FUZZ_CHECK(problem.empty(), "%s wrote a bad document (%s):\n%s", what, problem.c_str(), xml);
  FUZZ_CHECK(want.xml == xml, "%s wrote\n%s\nexpected\n%s", what, xml, want.xml.c_str());
}

void session::render(fuzz::input_reader &in)
{
  const wsptzmd_sample &slot = slots_[in.u8() % 3];
  const uint8_t m = in.u8();
  const uint8_t misuse = (m & 0xE0) == 0xE0 ? m & 7 : 0;
  if (misuse) {
    char dummy = 'x';
    char *xml = (misuse & 4) ? &dummy : nullptr;
    const gboolean ok =
        wsptzmd_render_xml(h_, (misuse & 1) ? nullptr : &slot, (misuse & 2) ? nullptr : &xml);
    fuzz::expect_messages({fuzz::critical("wsptzmd_render_xml", "sample && xml && (*xml == NULL)")},
                          "wsptzmd_render_xml misuse");
    FUZZ_CHECK(!ok && xml == ((misuse & 4) ? &dummy : nullptr),
               "wsptzmd_render_xml misuse went on");
    return;
  }

  const model::render_result want = model::render_full(m_, slot);
  g_autofree char *xml = nullptr;
  const gboolean ok = wsptzmd_render_xml(h_, &slot, &xml);
  const std::vector<fuzz::log_message> got = fuzz::take_messages();
  FUZZ_CHECK(got == want.messages, "wsptzmd_render_xml messages are not the expected ones");
  FUZZ_CHECK(ok == (want.ok ? TRUE : FALSE), "wsptzmd_render_xml gave %d, expected %d on %s", ok,
             want.ok, describe(slot).c_str());
  FUZZ_CHECK(ok || xml == nullptr, "a failed wsptzmd_render_xml left text");
  if (ok)
    check_document(xml, want, "wsptzmd_render_xml");

  /* Against itself, at another time, a sample never changed. */
  wsptzmd_sample later = slot;
  later.time.tv_sec ^= 1;
  check_changes(slot, later, 0);
}

void session::changes(fuzz::input_reader &in)
{
  const wsptzmd_sample &prev = slots_[in.u8() % 3];
  const wsptzmd_sample &next = slots_[in.u8() % 3];
  const uint8_t m = in.u8();
  check_changes(prev, next, (m & 0xE0) == 0xE0 ? m & 0x1F : 0);
}

bool same_without_nan(const wsptzmd_sample &a, const wsptzmd_sample &b)
{
  for (float f : {a.pan, a.tilt, a.zoom_mag, b.pan, b.tilt, b.zoom_mag})
    if (std::isnan(f))
      return false;
  return fuzz::status_code(a.pantilt_status) == fuzz::status_code(b.pantilt_status) &&
         fuzz::status_code(a.zoom_status) == fuzz::status_code(b.zoom_status) &&
         bits_of(a.pan) == bits_of(b.pan) && bits_of(a.tilt) == bits_of(b.tilt) &&
         a.zoom_durmo == b.zoom_durmo && bits_of(a.zoom_mag) == bits_of(b.zoom_mag);
}

void session::check_changes(const wsptzmd_sample &prev, const wsptzmd_sample &next, uint8_t misuse)
{
  constexpr gboolean UNTOUCHED = 0x5A5A5A5A;
  gboolean changed = UNTOUCHED;
  if (misuse) {
    char dummy = 'x';
    char *xml = (misuse & 16) ? &dummy : nullptr;
    const gboolean ok = wsptzmd_render_changes_xml(
        h_, (misuse & 1) ? nullptr : &prev, (misuse & 2) ? nullptr : &next,
        (misuse & 4) ? nullptr : &changed, (misuse & 8) ? nullptr : &xml);
    fuzz::expect_messages({fuzz::critical("wsptzmd_render_changes_xml",
                                          "prev_sample && new_sample && changed && xml && "
                                          "(*xml == NULL)")},
                          "wsptzmd_render_changes_xml misuse");
    FUZZ_CHECK(!ok && changed == UNTOUCHED && xml == ((misuse & 16) ? &dummy : nullptr),
               "wsptzmd_render_changes_xml misuse went on or touched its outputs");
    return;
  }

  bool preconditions_hold, want_changed;
  const model::render_result want =
      model::render_changes(m_, prev, next, &preconditions_hold, &want_changed);
  g_autofree char *xml = nullptr;
  const gboolean ok = wsptzmd_render_changes_xml(h_, &prev, &next, &changed, &xml);
  const std::vector<fuzz::log_message> got = fuzz::take_messages();

  if (!preconditions_hold) {
    FUZZ_CHECK(got == want.messages && !ok && changed == UNTOUCHED && !xml,
               "wsptzmd_render_changes_xml on INVALID statuses: %d, changed %d", ok, changed);
    return;
  }
  if (same_without_nan(prev, next))
    FUZZ_CHECK(ok && changed == FALSE && !xml && got.empty(),
               "identical samples %s reported a change", describe(next).c_str());
  FUZZ_CHECK(changed == (want_changed ? TRUE : FALSE),
             "wsptzmd_render_changes_xml says changed %d, expected %d, from %s to %s", changed,
             want_changed, describe(prev).c_str(), describe(next).c_str());
  if (!want_changed) {
    FUZZ_CHECK(ok && !xml && got.empty(), "no change, yet result %d, text or a message", ok);
    return;
  }
  FUZZ_CHECK(got == want.messages, "wsptzmd_render_changes_xml messages are not the expected");
  FUZZ_CHECK(ok == (want.ok ? TRUE : FALSE), "wsptzmd_render_changes_xml gave %d, expected %d", ok,
             want.ok);
  FUZZ_CHECK(ok || !xml, "a failed wsptzmd_render_changes_xml left text");
  if (ok)
    check_document(xml, want, "wsptzmd_render_changes_xml");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::install_log_capture();
  fuzz::init_xml_check();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::input_reader in(data, size);
  guint32 group = in.u32();
  if (group == 0)
    group = 1;
  const uint8_t spaces = in.u8();
  const int pantilt_space = (spaces & 0x0F) % 3, zoom_space = (spaces >> 4) % 3;
  const uint8_t decoration = in.u8();
  wsptzmd_filter filter;
  filter.status = static_cast<gboolean>(in.u32());
  filter.position = static_cast<gboolean>(in.u32());
  int32_t setup[5];
  setup[0] = int_value(in);
  for (int i = 1; i < 4; ++i)
    setup[i] = status_value(in);
  setup[4] = int_value(in);

  const std::string lead = (decoration & 1) ? " \t\n" : "";
  const std::string tail = (decoration & 2) ? " and more" : "";
  const std::string pantilt_uri =
      lead + model::PANTILT_PREFIX + model::PANTILT_NAMES[pantilt_space] + tail;
  const std::string zoom_uri = lead + model::ZOOM_PREFIX + model::ZOOM_NAMES[zoom_space] + tail;

  fuzz::cache_read read{model::group_name(group), model::SETUP_NAMES, {}, 5};
  for (int32_t v : setup)
    read.values.push_back(static_cast<uint32_t>(v));
  fuzz::arm_cache_read(read);
  auto caller_filter = std::make_unique<wsptzmd_filter>(filter);
  wsptzmd_handle *h = nullptr;
  FUZZ_CHECK(wsptzmd_init(&h, group, pantilt_uri.c_str(), zoom_uri.c_str(), caller_filter.get()),
             "set-up failed");
  fuzz::disarm_cache_read();
  fuzz::expect_messages({}, "set-up");
  /* The handle must hold a copy of the filter, not the caller's record. */
  caller_filter->status = !filter.status;
  caller_filter->position = !filter.position;

  session s(h, model::set_up(group, filter, pantilt_space, zoom_space, setup));
  while (!in.empty()) {
    switch (in.u8() % 5) {
    case 0:
      s.sample(in);
      break;
    case 1:
      s.set(in);
      break;
    case 2:
      s.copy(in);
      break;
    case 3:
      s.render(in);
      break;
    default:
      s.changes(in);
      break;
    }
  }
  wsptzmd_free(h);
  return 0;
}
