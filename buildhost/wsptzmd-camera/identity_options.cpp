// SPDX-License-Identifier: MIT
#include "identity_options.h"

#include <cstring>

#include "report.h"

using namespace wsptzmd_host;

namespace {

/* What a client shows in a list or a field: one line of text. */
constexpr std::size_t MAX_TEXT_BYTES = 64;

// The limit counts bytes, not characters, so 40 two-byte letters are 80 bytes and too long. An
// empty value is refused too, since in identity_options empty means not given.
bool valid_text(const char *option, const char *text)
{
  bool printable = g_utf8_validate(text, -1, nullptr);
  // Stops at the first control character, a line break among them, which also keeps each field on
  // its own line in the text the identity is hashed from.
  for (const char *c = text; printable && *c; ++c)
    printable = !g_ascii_iscntrl(*c);
  if (!*text || std::strlen(text) > MAX_TEXT_BYTES || !printable) {
    report("%s: needs one line of text of at most %zu bytes: %s", option, MAX_TEXT_BYTES,
           quote_input(text).c_str());
    return false;
  }
  return true;
}

} // namespace

identity_option_set::identity_option_set()
{
  struct text_entry {
    text_index index;
    const char *name, *help, *value;
  };
  const text_entry text_entries[] = {
      {SERIAL, "serial", "The serial number (default: one of this camera's own)", "TEXT"},
      {MAC, "mac",
       "The MAC address of the network interface (default: a locally administered "
       "one of this camera's own)",
       "XX:XX:XX:XX:XX:XX"},
      {NAME, "name", "The device name, in its name scope and host name (default: one of its own)",
       "TEXT"},
      {MANUFACTURER, "manufacturer", "The manufacturer (default: wsptzmd)", "TEXT"},
      {MODEL, "model", "The model (default: wsptzmd-camera)", "TEXT"},
      {FIRMWARE, "firmware", "The firmware version (default: this program's version)", "TEXT"},
      {HARDWARE, "hardware-id", "The hardware id, in its hardware scope", "TEXT"},
      {LOCATION, "location", "The location scope's value (default: none)", "TEXT"},
  };
  // The entries must be pushed in the order of text_index, since finish() looks up the option's
  // name as table[i] for texts[i]. GOption keeps the addresses of the members, which is why the
  // set cannot be copied.
  for (const text_entry &e : text_entries)
    table.push_back({e.name, 0, 0, G_OPTION_ARG_STRING, &texts[e.index], e.help, e.value});
  table.push_back({"scope", 0, 0, G_OPTION_ARG_STRING_ARRAY, &scopes,
                   "A configurable ONVIF scope, an absolute URI (repeatable)", "URI"});
}

// GOption allocates the strings it stores, and they are freed here; both calls accept null for
// options not given.
identity_option_set::~identity_option_set()
{
  for (char *text : texts)
    g_free(text);
  g_strfreev(scopes);
}

// Values are copied, so *options does not depend on this set afterwards. On false it may be partly
// filled.
bool identity_option_set::finish(identity_options *options) const
{
  // In the order of text_index, like the table.
  std::string *const fields[TEXT_COUNT] = {
      &options->serial, &options->mac,      &options->name,        &options->manufacturer,
      &options->model,  &options->firmware, &options->hardware_id, &options->location,
  };
  for (int i = 0; i < TEXT_COUNT; ++i) {
    if (!texts[i])
      continue;
    const std::string option = std::string("--") + table[static_cast<std::size_t>(i)].long_name;
    if (!valid_text(option.c_str(), texts[i]))
      return false;
    *fields[i] = texts[i];
  }
  // The loop above has stored the MAC as typed; this replaces it with the lower-case form with
  // colons, so 02-00-5E-10-00-01 and 02:00:5e:10:00:01 give the same identity.
  if (texts[MAC] && !parse_mac(texts[MAC], &options->mac)) {
    report("--mac: not a unicast MAC address such as 02:00:5e:10:00:01: %s",
           quote_input(texts[MAC]).c_str());
    return false;
  }
  for (char **scope = scopes; scope && *scope; ++scope) {
    if (!valid_scope_uri(*scope)) {
      report("--scope: not an absolute URI such as onvif://www.onvif.org/location/city/Lund: %s",
             quote_input(*scope).c_str());
      return false;
    }
    options->scopes.push_back(*scope);
  }
  /* The name and location scopes are configurable ones too. */
  if (options->scopes.size() > MAX_CONFIGURABLE_SCOPES - 2) {
    report("--scope: at most %zu scopes", MAX_CONFIGURABLE_SCOPES - 2);
    return false;
  }
  return true;
}
