// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <cstring>
#include <mutex>
#include <ostream>

namespace test {

namespace {

// Keeps two stores for the whole test program, captured GLib messages and the contents of the fake
// cache, both guarded by one mutex. The library reaches the fake through status_cache_read_group,
// which copies stored words to the requested destinations, records the request and returns a
// count. The fixture's SetUp empties both stores and installs the capturing log handler; TearDown
// frees the tracked handles, checks that no message is left and puts GLib's default handler back.
std::mutex lock;
std::vector<log_message> captured;

struct cache_state {
  std::map<std::string, uint32_t> values;
  // Using -2 as the marker leaves -1 free to be forced as a count; -2 itself cannot be.
  int forced_count = -2; /* -2: none */
  bool write_nothing = false;
  std::vector<cache_call> calls;
};
cache_state cache;

// Masking removes flag bits such as G_LOG_FLAG_FATAL, so the stored level compares equal to a
// plain level constant.
void capture(const gchar *domain, GLogLevelFlags level, const gchar *text, gpointer)
{
  std::lock_guard<std::mutex> guard(lock);
  captured.push_back({static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), domain ? domain : "",
                      text ? text : ""});
}

} // namespace

std::ostream &operator<<(std::ostream &os, const log_message &m)
{
  return os << "{level " << m.level << ", domain \"" << m.domain << "\", \"" << m.text << "\"}";
}

// For wsptzmd_sample_state and h this gives "wsptzmd_sample_state: assertion 'h' failed".
log_message critical(const std::string &function, const std::string &expr)
{
  return {G_LOG_LEVEL_CRITICAL, "", function + ": assertion '" + expr + "' failed"};
}

log_message debug(const std::string &text)
{
  return {G_LOG_LEVEL_DEBUG, "", text};
}

void fake_status_cache::reset()
{
  std::lock_guard<std::mutex> guard(lock);
  // A fresh state drops values, recorded calls, any forced count and the write_nothing switch
  // together.
  cache = cache_state{};
}

void fake_status_cache::set_int(const std::string &name, int32_t v)
{
  std::lock_guard<std::mutex> guard(lock);
  std::memcpy(&cache.values[name], &v, 4);
}

void fake_status_cache::set_float(const std::string &name, float v)
{
  std::lock_guard<std::mutex> guard(lock);
  // Copies the bits without converting: 1.0f is stored as 0x3F800000, not as 1.
  std::memcpy(&cache.values[name], &v, 4);
}

void fake_status_cache::remove(const std::string &name)
{
  std::lock_guard<std::mutex> guard(lock);
  cache.values.erase(name);
}

void fake_status_cache::force_count(int count)
{
  std::lock_guard<std::mutex> guard(lock);
  cache.forced_count = count;
}

void fake_status_cache::write_nothing(bool on)
{
  std::lock_guard<std::mutex> guard(lock);
  cache.write_nothing = on;
}

std::vector<cache_call> fake_status_cache::calls()
{
  std::lock_guard<std::mutex> guard(lock);
  return cache.calls;
}

void fake_status_cache::set_device(int32_t update_rate, int32_t pan_status, int32_t tilt_status,
                                   int32_t zoom_status, int32_t zoom_durmo, float pan, float tilt,
                                   float zoom_mag)
{
  // Each setter takes the mutex itself, so it must not be held here: std::mutex is not recursive.
  // Recorded calls and a forced count are left as they are.
  set_int("UPDATE_RATE", update_rate);
  set_int("PAN_STATUS", pan_status);
  set_int("TILT_STATUS", tilt_status);
  set_int("ZOOM_STATUS", zoom_status);
  set_int("ZOOM_DURMO", zoom_durmo);
  set_float("PAN_DEG", pan);
  set_float("TILT_DEG", tilt);
  set_float("ZOOM_MAG", zoom_mag);
}

void library_test::SetUp()
{
  fake_status_cache::reset();
  {
    std::lock_guard<std::mutex> guard(lock);
    captured.clear();
  }
  g_log_set_default_handler(capture, nullptr);
}

void library_test::TearDown()
{
  // Handles are freed before the message check, so anything logged while freeing them counts as
  // well.
  for (wsptzmd_handle *h : handles_)
    wsptzmd_free(h);
  handles_.clear();
  expect_no_messages();
  g_log_set_default_handler(g_log_default_handler, nullptr);
}

void library_test::expect_messages(const std::vector<log_message> &expected)
{
  std::vector<log_message> got;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The swap empties the store even if the comparison then fails, so one mismatch does not carry
    // over into the next check.
    got.swap(captured);
  }
  EXPECT_EQ(got, expected);
}

std::vector<log_message> library_test::take_messages()
{
  std::vector<log_message> got;
  std::lock_guard<std::mutex> guard(lock);
  got.swap(captured);
  return got;
}

wsptzmd_handle *library_test::make_handle(const char *pantilt_space, const char *zoom_space,
                                          wsptzmd_filter filter, guint32 group)
{
  wsptzmd_handle *h = nullptr;
  EXPECT_TRUE(wsptzmd_init(&h, group, pantilt_space, zoom_space, &filter));
  // Only a real handle is tracked. The caller still gets the null and should assert on it, and
  // must not free a tracked handle, since TearDown does.
  if (h)
    handles_.push_back(h);
  return h;
}

std::string take_text(char *xml)
{
  std::string s = xml ? xml : "";
  // Runs after the copy is made; g_free accepts null, for which the result is an empty string.
  g_free(xml);
  return s;
}

} // namespace test

/* The library's status cache in this test program. */
extern "C" int status_cache_read_group(const char *group, status_cache_param **params,
                                       void *reserved)
{
  using namespace test;
  std::lock_guard<std::mutex> guard(lock);
  cache_call call{group ? group : "", {}, {}, {}, false, reserved == nullptr};
  int written = 0;
  // A null params skips the loop and leaves p null, which is recorded below as an unterminated
  // list.
  status_cache_param **p = params;
  for (; p && *p; ++p) {
    call.names.push_back((*p)->name ? (*p)->name : "");
    call.kinds.push_back((*p)->kind);
    call.reserved.push_back((*p)->reserved);
    // Looks up by parameter name alone; the group is recorded but does not affect the values.
    auto v = cache.values.find(call.names.back());
    if (v != cache.values.end() && !cache.write_nothing) {
      std::memcpy((*p)->value, &v->second, 4);
      ++written;
    }
  }
  call.list_terminated = p != nullptr;
  cache.calls.push_back(call);
  // A forced count replaces only the result: with 6 forced and seven values held, all seven are
  // still written.
  return cache.forced_count != -2 ? cache.forced_count : written;
}
