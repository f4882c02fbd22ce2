// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "status_cache.h"

namespace fuzz {

// Ends in abort() and never returns, so code after a failed FUZZ_CHECK may rely on the condition
// it tested, such as a pointer not being null.
void fail(const char *file, int line, const char *format, ...)
{
  std::fprintf(stderr, "\n==== invariant broken at %s:%d: ", file, line);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\n", stderr);
  std::abort();
}

uint8_t input_reader::u8()
{
  // The position stops at the size, so a read past the end gives 0 and moves nothing. The other
  // readers take their bytes through here and need no bounds test of their own.
  return pos_ < size_ ? data_[pos_++] : 0;
}

uint32_t input_reader::u32()
{
  uint32_t v = 0;
  // Low byte first: 01 02 00 00 gives 513. The cast comes before the shift because a byte of 128
  // or more, promoted to int, would overflow when shifted by 24.
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(u8()) << (8 * i);
  return v;
}

int64_t input_reader::i64()
{
  // Two statements, not one expression, so that the low half is surely read first.
  const uint64_t low = u32();
  const uint64_t high = u32();
  return static_cast<int64_t>(low | (high << 32));
}

float input_reader::raw_float()
{
  const uint32_t bits = u32();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string input_reader::text()
{
  const std::size_t length = u8();
  std::string s;
  // Takes all the length bytes even when a NUL comes early, so what follows in the input does not
  // shift with the text: 3, 'a', 0, 'b' gives "a" and uses four bytes. Without a NUL, find gives
  // npos and substr keeps the whole string.
  for (std::size_t i = 0; i < length; ++i)
    s.push_back(static_cast<char>(u8()));
  return s.substr(0, s.find('\0'));
}

namespace {

std::vector<log_message> captured;

void capture_message(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
  // The mask drops GLib's fatal and recursion flags, which would make the level differ from the
  // plain one in an expected message.
  captured.push_back({domain ? domain : "", static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK),
                      message ? message : "(no text)"});
}

std::string describe(const std::vector<log_message> &messages)
{
  std::string s;
  for (const auto &m : messages)
    s += "\n    [" + m.domain + "] level " + std::to_string(m.level) + ": " + m.text;
  return s.empty() ? "\n    (none)" : s;
}

} // namespace

// The text that g_return_if_fail and its kin log, with the null domain stored as "".
log_message critical(const std::string &function, const std::string &expr)
{
  return {"", G_LOG_LEVEL_CRITICAL, function + ": assertion '" + expr + "' failed"};
}

log_message debug(const std::string &text)
{
  return {"", G_LOG_LEVEL_DEBUG, text};
}

void install_log_capture()
{
  g_log_set_default_handler(capture_message, nullptr);
  /* G_DEBUG=fatal-criticals (or fatal-warnings) would turn every precondition
   * that a target provokes on purpose into a crash. */
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
  // GLib stops on a level that is in either the always-fatal mask or the domain's own, so both are
  // set. G_LOG_LEVEL_ERROR stays fatal in each.
  g_log_set_fatal_mask(nullptr, static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
}

std::vector<log_message> take_messages()
{
  std::vector<log_message> m;
  m.swap(captured);
  return m;
}

void expect_messages(const std::vector<log_message> &expected, const char *during)
{
  // The messages are taken before they are compared, so the next check starts from an empty
  // capture. Order, number, domain, level and text must all agree.
  const std::vector<log_message> got = take_messages();
  FUZZ_CHECK(got == expected, "messages during %s:\n  expected:%s\n  got:%s", during,
             describe(expected).c_str(), describe(got).c_str());
}

namespace {

bool armed = false;
// A copy of the armed read, but its names are still bare pointers: the strings must live until the
// read is made.
cache_read pending;
int reads = 0;

} // namespace

void arm_cache_read(const cache_read &read)
{
  // The read walks both lists with one index.
  FUZZ_CHECK(read.names.size() == read.values.size(), "cache read set up wrongly");
  pending = read;
  armed = true;
  reads = 0;
}

int cache_reads_made()
{
  return reads;
}

void disarm_cache_read()
{
  // Leaves the count of reads alone, so it can still be asked for afterwards.
  armed = false;
}

int32_t status_code(const wsptzmd_move_status &status)
{
  // The copies below and in set_status_code move four bytes, which must be the whole enum.
  static_assert(sizeof(wsptzmd_move_status) == sizeof(int32_t));
  int32_t code;
  std::memcpy(&code, &status, sizeof code);
  return code;
}

void set_status_code(wsptzmd_move_status *status, int32_t code)
{
  std::memcpy(status, &code, sizeof code);
}

std::string fixed6(double value)
{
  // The longest finite double has 309 digits before the point; with sign, point and six decimals
  // that is 317 characters.
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, "%f", value);
  FUZZ_CHECK(n > 0 && static_cast<std::size_t>(n) < sizeof buffer, "%%f does not fit");
  return buffer;
}

} // namespace fuzz

/*
 * The status cache of the fuzz targets: it answers the armed read from the
 * fuzz input and checks that the library asked for exactly what it should.
 */
extern "C" int status_cache_read_group(const char *group, status_cache_param **params,
                                       void *reserved)
{
  using fuzz::pending;
  FUZZ_CHECK(fuzz::armed, "unexpected status-cache read of group %s", group ? group : "(null)");
  // Disarmed at once, so a second read under the same arming fails the check above.
  fuzz::armed = false;
  ++fuzz::reads;
  FUZZ_CHECK(reserved == nullptr, "third argument of the status-cache read is not null");
  FUZZ_CHECK(group && pending.group == group, "status-cache read of group %s, expected %s",
             group ? group : "(null)", pending.group.c_str());
  FUZZ_CHECK(params, "status-cache read without a parameter list");
  for (std::size_t i = 0; i < pending.names.size(); ++i) {
    const status_cache_param *p = params[i];
    // Tested before the record is used, so a list that is too short stops the run here instead of
    // being read past its end.
    FUZZ_CHECK(p, "parameter list ends after %zu records, expected %zu", i, pending.names.size());
    FUZZ_CHECK(p->name && std::strcmp(p->name, pending.names[i]) == 0,
               "parameter %zu is %s, expected %s", i, p->name ? p->name : "(null)",
               pending.names[i]);
    FUZZ_CHECK(p->kind == 4 && p->reserved == 0 && p->value,
               "parameter %s has kind %d, fourth word %d, value %p", p->name, p->kind, p->reserved,
               p->value);
    // Copies raw bits, so the same 32-bit value serves an integer or a float destination.
    std::memcpy(p->value, &pending.values[i], 4);
  }
  // This index is reached only after every earlier entry was found non-null.
  FUZZ_CHECK(params[pending.names.size()] == nullptr, "parameter list is not null-terminated");
  // The count is the armed one, not the number of values written, so a target can have the two
  // disagree.
  return pending.count;
}
