#include "state_file.h"

#include <cmath>
#include <memory>
#include <string>

#include "report.h"
#include "status_cache_standin.h"

namespace {

enum class value_type { integer, real };

struct state_key {
  const char *name;
  value_type type;
};

/* In the order of the status-cache group. */
constexpr state_key STATE_KEYS[] = {
    {"UPDATE_RATE", value_type::integer}, {"PAN_STATUS", value_type::integer},
    {"TILT_STATUS", value_type::integer}, {"ZOOM_STATUS", value_type::integer},
    {"PAN_DEG", value_type::real},        {"TILT_DEG", value_type::real},
    {"ZOOM_MAG", value_type::real},       {"ZOOM_DURMO", value_type::integer}};
constexpr std::size_t KEY_COUNT = G_N_ELEMENTS(STATE_KEYS);

struct free_key_file {
  void operator()(GKeyFile *file) const { g_key_file_free(file); }
};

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

} // namespace

bool load_state_file(const char *path, guint32 group)
{
  const std::string group_name = "PTZ_POSITION_IS" + std::to_string(group);
  std::unique_ptr<GKeyFile, free_key_file> file(g_key_file_new());
  GError *error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path, G_KEY_FILE_NONE, &error)) {
    if (error->domain == G_KEY_FILE_ERROR)
      report("%s: not a valid key file: %s", path, error->message);
    else
      report("%s: cannot read the state file: %s", path, error->message);
    g_error_free(error);
    return false;
  }
  if (!g_key_file_has_group(file.get(), group_name.c_str())) {
    report("%s: no group [%s] (the state of --group %u)", path, group_name.c_str(), group);
    return false;
  }

  union {
    gint32 integer;
    float real;
  } values[KEY_COUNT];
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const state_key &key = STATE_KEYS[i];
    char *raw = g_key_file_get_value(file.get(), group_name.c_str(), key.name, nullptr);
    if (!raw) {
      report("%s: [%s] %s: missing", path, group_name.c_str(), key.name);
      return false;
    }
    g_strstrip(raw);
    const bool good = key.type == value_type::integer ? parse_integer(raw, &values[i].integer)
                                                      : parse_real(raw, &values[i].real);
    if (!good) {
      report("%s: [%s] %s: '%s' is not %s", path, group_name.c_str(), key.name, raw,
             key.type == value_type::integer ? "a 32-bit integer" : "a number");
      g_free(raw);
      return false;
    }
    g_free(raw);
  }

  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    const state_key &key = STATE_KEYS[i];
    if (key.type == value_type::integer)
      status_cache_standin_set_int(group_name.c_str(), key.name, values[i].integer);
    else
      status_cache_standin_set_float(group_name.c_str(), key.name, values[i].real);
  }
  return true;
}
