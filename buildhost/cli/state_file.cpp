// SPDX-License-Identifier: MIT
#include "state_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "owned_fd.h"
#include "ptz_group.h"
#include "report.h"
#include "status_cache_standin.h"
#include "stop_signals.h"

namespace wsptzmd_host {

namespace {

enum class value_type { INT32, FLOAT32 };

struct state_key {
  const char *name;
  value_type type;
};

/* In the order of the status-cache group. */
#define STATE_KEY(name, kind) {name, value_type::kind},
constexpr state_key STATE_KEYS[] = {PTZ_GROUP_KEYS(STATE_KEY)};
#undef STATE_KEY
constexpr std::size_t KEY_COUNT = G_N_ELEMENTS(STATE_KEYS);

constexpr std::size_t key_index(std::string_view name)
{
  std::size_t i = 0;
  while (i < KEY_COUNT && STATE_KEYS[i].name != name)
    ++i;
  return i;
}
constexpr std::size_t ZOOM_STATUS_KEY = key_index(PTZ_GROUP_ZOOM_STATUS);
constexpr std::size_t ZOOM_DURMO_KEY = key_index(PTZ_GROUP_ZOOM_DURMO);
static_assert(ZOOM_STATUS_KEY < KEY_COUNT && ZOOM_DURMO_KEY < KEY_COUNT);

/* How much of a GLib error message, which may quote a line of the file, a
 * report shows. */
constexpr std::size_t ERROR_TEXT_LIMIT = 300;

/* Integers as the status cache holds them: signed 32 bits, decimal, no
 * fraction or trailing text. */
bool parse_integer(const char *text, gint32 *value)
{
  gint64 v = 0;
  if (!g_ascii_string_to_signed(text, 10, G_MININT32, G_MAXINT32, &v, nullptr))
    return false;
  *value = static_cast<gint32>(v);
  return true;
}

/* Floats in the C locale's notation whatever the user's locale, so that a
 * file means the same everywhere. nan and inf are accepted: a device may
 * report them. */
bool parse_real(const char *text, float *value)
{
  char *end = nullptr;
  const double v = g_ascii_strtod(text, &end);
  if (end == text || *end != '\0')
    return false;
  /* A finite value beyond the float range is a mistake, not infinity. */
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(G_MAXFLOAT))
    return false;
  *value = static_cast<float>(v);
  return true;
}

/* The whole file into `text`; false after reporting. Waits for input
 * through wait_for, so that a stop signal ends a read from a pipe. */
bool read_whole(const char *path, const std::string &name, std::string *text)
{
  owned_fd own;
  int fd = STDIN_FILENO;
  if (std::strcmp(path, "-") != 0) {
    /* Without O_NONBLOCK, opening a FIFO waits for a writer where no
     * signal can end the wait. */
    own.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (own.fd < 0) {
      report("%s: cannot read the state file: %s", name.c_str(), g_strerror(errno));
      return false;
    }
    fd = own.fd;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  char buffer[4096];
  for (;;) {
    if (wait_for(fd, POLLIN, G_MAXINT64) == wait_result::stopped)
      return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      report("%s: cannot read the state file: %s", name.c_str(), g_strerror(errno));
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(n));
    if (text->size() > STATE_FILE_MAX_BYTES) {
      report("%s: not a state file: larger than %" G_GSIZE_FORMAT " bytes", name.c_str(),
             STATE_FILE_MAX_BYTES);
      return false;
    }
  }
}

} // namespace

bool load_state_file(const char *path, guint32 group)
{
  const std::string name =
      std::strcmp(path, "-") == 0 ? std::string("standard input") : escape_input(path, 200);
  std::string text;
  if (!read_whole(path, name, &text))
    return false;

  const std::string group_name = PTZ_GROUP_NAME_PREFIX + std::to_string(group);
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) error = nullptr;
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
    report("%s: not a valid key file: %s", name.c_str(),
           escape_input(error->message, ERROR_TEXT_LIMIT).c_str());
    return false;
  }
  if (!g_key_file_has_group(file, group_name.c_str())) {
    report("%s: no group [%s] (the state of --group %u)", name.c_str(), group_name.c_str(), group);
    return false;
  }

  union {
    gint32 integer;
    float real;
  } values[KEY_COUNT];
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const state_key &key = STATE_KEYS[i];
    g_autofree char *raw = g_key_file_get_value(file, group_name.c_str(), key.name, nullptr);
    if (!raw) {
      report("%s: [%s] %s: missing", name.c_str(), group_name.c_str(), key.name);
      return false;
    }
    g_strstrip(raw);
    const bool good = key.type == value_type::INT32 ? parse_integer(raw, &values[i].integer)
                                                    : parse_real(raw, &values[i].real);
    if (!good) {
      report("%s: [%s] %s: %s is not %s", name.c_str(), group_name.c_str(), key.name,
             quote_input(raw).c_str(),
             key.type == value_type::INT32 ? "a 32-bit integer" : "a number");
      return false;
    }
  }

  /* With a usable zoom status the device claims a zoom position, and one
   * outside the scale can never be rendered. */
  const guint32 zoom_status = static_cast<guint32>(values[ZOOM_STATUS_KEY].integer);
  const gint32 durmo = values[ZOOM_DURMO_KEY].integer;
  if (zoom_status <= static_cast<guint32>(PTZ_GROUP_STATUS_UNKNOWN) &&
      (durmo < 0 || (durmo > PTZ_GROUP_ZOOM_DURMO_MAX && durmo < PTZ_GROUP_ZOOM_DURMO_NONE))) {
    report("%s: [%s] ZOOM_DURMO: '%d' is no zoom position while ZOOM_STATUS is usable (0, 1 "
           "or 2): give 0 to %d, or %d or more for a device without a zoom position",
           name.c_str(), group_name.c_str(), durmo, int{PTZ_GROUP_ZOOM_DURMO_MAX},
           int{PTZ_GROUP_ZOOM_DURMO_NONE});
    return false;
  }

  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const state_key &key = STATE_KEYS[i];
    if (key.type == value_type::INT32)
      status_cache_standin_set_int(group_name.c_str(), key.name, values[i].integer);
    else
      status_cache_standin_set_float(group_name.c_str(), key.name, values[i].real);
  }
  return true;
}

} // namespace wsptzmd_host
