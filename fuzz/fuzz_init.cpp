// SPDX-License-Identifier: MIT
/*
 * wsptzmd_init and the queries on whatever it sets up.
 *
 * Input, little-endian, read from the front (missing bytes read as 0):
 *   u8   misuse: if its top three bits are set, bit 0 passes a null h, bit 1
 *        a non-null *h, bit 2 a null pan-tilt URI, bit 3 a null zoom URI,
 *        bit 4 a null filter
 *   u32  group
 *   u32  filter.status, u32 filter.position
 *   u8 length + bytes: pan-tilt URI (cut at the first NUL)
 *   u8 length + bytes: zoom URI
 *   5 x i32: UPDATE_RATE, PAN_STATUS, TILT_STATUS, ZOOM_STATUS, ZOOM_DURMO
 *   u8   count: 0xE0 or more takes an i32 count to return, else the right one
 *
 * Checked: the first failed precondition is the one reported, with its
 * text; an unrecognised URI fails without a message and without a read;
 * the status cache is asked for exactly the set-up values of the right
 * group; a wrong count fails with the set-up line; on failure *h is left
 * as it was; on success the support flags and the sampling interval follow
 * from the values; nothing leaks.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "model.h"
#include "wsptzmd.h"

namespace {

/* The URI in an allocation of exactly its length, so that reading past
 * its end is caught. */
std::unique_ptr<char[]> exact_copy(const std::string &s)
{
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

void check_queries(wsptzmd_handle *h, const model::handle &want)
{
  gboolean pantilt = 77, zoom = 77;
  FUZZ_CHECK(wsptzmd_get_support(h, &pantilt, &zoom), "wsptzmd_get_support failed");
  FUZZ_CHECK(pantilt == (want.pantilt_supported ? TRUE : FALSE) &&
                 zoom == (want.zoom_supported ? TRUE : FALSE),
             "support pan-tilt %d zoom %d, expected %d %d", pantilt, zoom, want.pantilt_supported,
             want.zoom_supported);
  const gint32 interval = wsptzmd_get_sampling_interval(h);
  FUZZ_CHECK(interval == want.sampling_interval, "sampling interval %d, expected %d", interval,
             want.sampling_interval);
  fuzz::expect_messages({}, "the queries");

  /* Precondition failures leave the outputs alone. */
  gboolean untouched = 55;
  const fuzz::log_message support_failed = fuzz::critical(
      "wsptzmd_get_support", "h && pantilt_status_supported && zoom_status_supported");
  FUZZ_CHECK(!wsptzmd_get_support(h, &untouched, nullptr) && untouched == 55,
             "wsptzmd_get_support with a null output");
  FUZZ_CHECK(!wsptzmd_get_support(h, nullptr, &untouched) && untouched == 55,
             "wsptzmd_get_support with a null output");
  FUZZ_CHECK(!wsptzmd_get_support(nullptr, &untouched, &untouched) && untouched == 55,
             "wsptzmd_get_support with a null handle");
  fuzz::expect_messages({support_failed, support_failed, support_failed},
                        "wsptzmd_get_support misuse");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  fuzz::install_log_capture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::input_reader in(data, size);
  const uint8_t misuse_byte = in.u8();
  const uint8_t misuse = (misuse_byte & 0xE0) == 0xE0 ? misuse_byte & 0x1F : 0;
  const guint32 group = in.u32();
  wsptzmd_filter filter;
  filter.status = static_cast<gboolean>(in.u32());
  filter.position = static_cast<gboolean>(in.u32());
  const std::string pantilt_uri = in.text();
  const std::string zoom_uri = in.text();
  int32_t values[5];
  for (int32_t &v : values)
    v = in.i32();
  const int count = in.u8() >= 0xE0 ? in.i32() : 5;

  const auto pantilt_text = exact_copy(pantilt_uri);
  const auto zoom_text = exact_copy(zoom_uri);
  const auto filter_copy = std::make_unique<wsptzmd_filter>(filter);
  static char placeholder;
  wsptzmd_handle *const not_null = reinterpret_cast<wsptzmd_handle *>(&placeholder);
  wsptzmd_handle *h = (misuse & 2) ? not_null : nullptr;
  wsptzmd_handle *const h_before = h;

  /* What must happen, in the library's order of checks. */
  std::vector<fuzz::log_message> want_messages;
  bool want_read = false, want_ok = false;
  if (misuse & 3)
    want_messages.push_back(fuzz::critical("wsptzmd_init", "h && *h == NULL"));
  else if (misuse & 4)
    want_messages.push_back(fuzz::critical("wsptzmd_init", "pantilt_space"));
  else if (misuse & 8)
    want_messages.push_back(fuzz::critical("wsptzmd_init", "zoom_space"));
  else if (misuse & 16)
    want_messages.push_back(fuzz::critical("wsptzmd_init", "filter"));
  else if (group == 0)
    want_messages.push_back(fuzz::critical("wsptzmd_init", "group >= 1"));
  else if (model::pantilt_space_of(pantilt_uri) >= 0 && model::zoom_space_of(zoom_uri) >= 0) {
    want_read = true;
    want_ok = count == 5;
    if (!want_ok)
      want_messages.push_back(fuzz::debug("scache get params returned " + std::to_string(count) +
                                          " of 5 expected values"));
  }

  fuzz::cache_read read{model::group_name(group), model::SETUP_NAMES, {}, count};
  for (int32_t v : values)
    read.values.push_back(static_cast<uint32_t>(v));
  fuzz::arm_cache_read(read);

  const gboolean ok = wsptzmd_init(
      (misuse & 1) ? nullptr : &h, group, (misuse & 4) ? nullptr : pantilt_text.get(),
      (misuse & 8) ? nullptr : zoom_text.get(), (misuse & 16) ? nullptr : filter_copy.get());
  fuzz::disarm_cache_read();
  fuzz::expect_messages(want_messages, "wsptzmd_init");
  FUZZ_CHECK(fuzz::cache_reads_made() == (want_read ? 1 : 0), "%d status-cache reads, expected %d",
             fuzz::cache_reads_made(), want_read ? 1 : 0);
  FUZZ_CHECK(ok == (want_ok ? TRUE : FALSE), "wsptzmd_init gave %d, expected %d", ok, want_ok);

  if (!ok) {
    FUZZ_CHECK(h == h_before, "a failed wsptzmd_init changed *h");
    return 0;
  }
  FUZZ_CHECK(h && h != not_null, "wsptzmd_init succeeded without a handle");

  check_queries(h, model::set_up(group, filter, model::pantilt_space_of(pantilt_uri),
                                 model::zoom_space_of(zoom_uri), values));
  wsptzmd_free(h);
  wsptzmd_free(nullptr);
  FUZZ_CHECK(wsptzmd_get_sampling_interval(nullptr) == 0, "sampling interval of a null handle");
  fuzz::expect_messages({}, "wsptzmd_free");
  return 0;
}
