/* SPDX-License-Identifier: MIT */
/* What every library test stands on: a capture of GLib's messages and a
 * fake status cache that records what the library asked it for. */
#ifndef WSPTZMD_TEST_SUPPORT_H
#define WSPTZMD_TEST_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "status_cache.h"
#include "wsptzmd.h"

namespace test {

struct log_message {
  GLogLevelFlags level;
  std::string domain; /* "" for the null domain */
  std::string text;
  bool operator==(const log_message &o) const
  {
    return level == o.level && domain == o.domain && text == o.text;
  }
};
std::ostream &operator<<(std::ostream &os, const log_message &m);

/* A message GLib's precondition warning gives for `function` and `expr`. */
log_message critical(const std::string &function, const std::string &expr);
log_message debug(const std::string &text);

/* One call the library made to status_cache_read_group. */
struct cache_call {
  std::string group;
  std::vector<std::string> names;
  std::vector<int32_t> kinds;
  std::vector<int32_t> reserved;
  bool list_terminated; /* the list ended with a null pointer */
  bool third_arg_null;
};

/*
 * The status cache seen by the library in this test program. Values are
 * kept per parameter name (one group: whatever group is asked for), as raw
 * 32 bits; a read writes every requested value it holds, and returns that
 * count unless a forced count is set.
 */
class fake_status_cache {
public:
  static void reset();
  static void set_int(const std::string &name, int32_t v);
  static void set_float(const std::string &name, float v);
  static void remove(const std::string &name);
  static void force_count(int count); /* return this whatever was written */
  static void write_nothing(bool on); /* leave every destination alone */
  static std::vector<cache_call> calls();
  /* A device that reports every set-up and sampling value as usable. */
  static void set_device(int32_t update_rate = 10, int32_t pan_status = 0, int32_t tilt_status = 0,
                         int32_t zoom_status = 0, int32_t zoom_durmo = 5000, float pan = 30.0f,
                         float tilt = -45.0f, float zoom_mag = 2.5f);
};

/*
 * Base fixture: resets the fake status cache, captures every GLib message
 * (any level, any domain) and fails the test on any message it did not
 * take with expect_messages().
 */
class library_test : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  /* Checks that exactly these messages came since the last check, in
   * order, and forgets them. */
  void expect_messages(const std::vector<log_message> &expected);
  void expect_no_messages() { expect_messages({}); }
  /* Hands over the messages that came since the last check and forgets
   * them, for messages whose exact text comes from GLib itself. */
  std::vector<log_message> take_messages();

  static constexpr const char *PT_GENERIC =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
  static constexpr const char *PT_DEGREES =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees";
  static constexpr const char *PT_DIGITAL =
      "http://www.onvif.org/ver10/tptz/PanTiltSpaces/DigitalPositionSpace";
  static constexpr const char *ZOOM_GENERIC =
      "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
  static constexpr const char *ZOOM_MM =
      "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionSpaceMillimeter";
  static constexpr const char *ZOOM_DIGITAL =
      "http://www.onvif.org/ver10/tptz/ZoomSpaces/NormalizedDigitalPosition";

  /* A handle on the fake device; fails the test if set-up fails. */
  wsptzmd_handle *make_handle(const char *pantilt_space = PT_GENERIC,
                              const char *zoom_space = ZOOM_GENERIC,
                              wsptzmd_filter filter = {TRUE, TRUE}, guint32 group = 1);

private:
  std::vector<wsptzmd_handle *> handles_;
};

/* Takes a rendered text (transfer full) into a std::string. */
std::string take_text(char *xml);

} // namespace test

#endif
