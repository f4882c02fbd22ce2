/* SPDX-License-Identifier: MIT */
/*
 * What both fuzz targets stand on: a reader of the fuzz input, a capture of
 * GLib's messages, the targets' own status cache, and a check that stops
 * the run (so that libFuzzer keeps the input) when an invariant breaks.
 */
#ifndef WSPTZMD_FUZZ_SUPPORT_H
#define WSPTZMD_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glib.h>

#include "wsptzmd.h"

namespace fuzz {

[[noreturn]] void fail(const char *file, int line, const char *format, ...) G_GNUC_PRINTF(3, 4);

/* Stops the run with the message if `cond` is false. */
#define FUZZ_CHECK(cond, ...)                                                                      \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      ::fuzz::fail(__FILE__, __LINE__, __VA_ARGS__);                                               \
  } while (0)

/*
 * Takes the fuzz input from the front, little-endian. Past the end every
 * read gives zeros, so that any input is a complete one.
 */
class input_reader {
public:
  input_reader(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  uint8_t u8();
  uint32_t u32();
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64();
  /* Any bit pattern. */
  float raw_float();
  /* A length byte and that many bytes, cut at the first NUL. */
  std::string text();

private:
  const uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/* One GLib message. The domain is "" for the null domain. */
struct log_message {
  std::string domain;
  GLogLevelFlags level;
  std::string text;
  bool operator==(const log_message &o) const
  {
    return domain == o.domain && level == o.level && text == o.text;
  }
};

log_message critical(const std::string &function, const std::string &expr);
log_message debug(const std::string &text);

/*
 * Routes every GLib message into the capture, so that the run is quiet and
 * the targets can check what was logged; also makes sure criticals are not
 * fatal whatever G_DEBUG says. Called once, from LLVMFuzzerInitialize.
 */
void install_log_capture();

/* The messages since the last call, which forgets them. */
std::vector<log_message> take_messages();

/* Fails unless exactly these messages came since the last check. */
void expect_messages(const std::vector<log_message> &expected, const char *during);

/*
 * The next status-cache read that the library may make: the group name and
 * parameter names it must ask for, in order, the 32-bit values to write and
 * the count to return. Reads that do not match, or that come when none is
 * armed, stop the run.
 */
struct cache_read {
  std::string group;
  std::vector<const char *> names;
  std::vector<uint32_t> values;
  int count;
};

void arm_cache_read(const cache_read &read);
/* Number of reads made since the last arm_cache_read, 0 or 1. */
int cache_reads_made();
void disarm_cache_read();

/*
 * A sample's status as the integer it holds. A C caller may store any int
 * there, which the C++ enum (whose type is not fixed) cannot represent, so
 * the targets never read or write it as the enum.
 */
int32_t status_code(const wsptzmd_move_status &status);
void set_status_code(wsptzmd_move_status *status, int32_t code);

/* "%f" of a double, as printf writes it in the C locale. */
std::string fixed6(double value);

} // namespace fuzz

#endif
