// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstring>
#include <memory>

#include "listen_options.h"
#include "report.h"

using namespace wsptzmd_host;

namespace {

// Turns the server's command line into checked settings. GOption first leaves the server's own
// options as plain texts and a flag, and the device options go through the shared option set. Only
// then is each given text checked and copied into the caller's struct, where an option left out
// keeps its default. The first failure ends the work, so the struct may be partly filled when
// EXIT_USAGE comes back.
constexpr std::size_t MAX_MOUNT_BYTES = 200;

/* The server's own option texts, as GOption leaves them. */
struct server_texts {
  char *address = nullptr, *port = nullptr, *mount = nullptr, *refresh = nullptr,
       *credentials = nullptr;
  gboolean no_auth = FALSE;
  // GOption allocates the strings it stores, and this frees them on every way out of the parse;
  // g_free accepts null, so options not given need no test.
  ~server_texts()
  {
    g_free(address);
    g_free(port);
    g_free(mount);
    g_free(refresh);
    g_free(credentials);
  }
};

// `max` has to fit a guint, because the parsed number is narrowed without another check. Signs,
// blanks and an empty text are refused, and *value is then left as it was.
bool parse_unsigned(const char *option, const char *text, guint64 max, guint *value)
{
  guint64 parsed = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 0, max, &parsed, nullptr)) {
    report("%s: not a whole number from 0 to %" G_GUINT64_FORMAT ": %s", option, max,
           quote_input(text).c_str());
    return false;
  }
  *value = static_cast<guint>(parsed);
  return true;
}

/* A path of the URL, in the characters that need no escaping there. */
bool parse_mount(const char *text, std::string *mount)
{
  const std::size_t length = std::strlen(text);
  // The length tests come first, so an empty text never reaches text[length - 1]. A lone "/" is
  // too short.
  bool ok = length >= 2 && length <= MAX_MOUNT_BYTES && text[0] == '/' && text[length - 1] != '/';
  for (std::size_t i = 1; ok && i < length; ++i) {
    const char c = text[i];
    // Refuses empty segments: in "/a//b" the slash at index 3 follows another one, which ends the
    // loop.
    if (c == '/')
      ok = text[i - 1] != '/';
    else
      ok = g_ascii_isalnum(c) || std::strchr("-._~", c) != nullptr;
  }
  if (!ok) {
    report("--mount: not a path like /ptz (segments of letters, digits and - . _ ~, at most %zu "
           "bytes): %s",
           MAX_MOUNT_BYTES, quote_input(text).c_str());
    return false;
  }
  *mount = text;
  return true;
}

bool finish_server_options(const server_texts &texts, rtsp_options *options)
{
  if (texts.address) {
    listen_address address;
    if (!parse_listen_address("--address", texts.address, &address))
      return false;
    options->address = address.text;
    options->loopback = address.loopback;
  }
  if (texts.port && !parse_port("--port", texts.port, &options->port))
    return false;
  if (texts.mount && !parse_mount(texts.mount, &options->mount))
    return false;
  if (texts.refresh &&
      !parse_unsigned("--refresh", texts.refresh, MAX_REFRESH_S, &options->refresh_s))
    return false;
  if (texts.credentials) {
    if (!*texts.credentials) {
      report("--credentials: needs a file name");
      return false;
    }
    options->credentials_file = texts.credentials;
  }
  options->no_auth = texts.no_auth;
  // Comes last because it weighs the address, the credentials and --no-auth together, in whatever
  // order they were typed.
  return check_listen_access({options->address, options->loopback}, options->credentials_file,
                             options->no_auth);
}

} // namespace

int parse_rtsp_options(int argc, char **argv, rtsp_options *options)
{
  device_option_set device_set;
  server_texts texts;
  // Numbers are taken as strings too, so that the checks above see them as typed and can quote
  // them. The entries point into `texts`, which must outlive the parse.
  const GOptionEntry server_entries[] = {
      {"address", 0, 0, G_OPTION_ARG_STRING, &texts.address,
       "Numeric address to listen on (default 127.0.0.1); any other than a loopback address "
       "needs --credentials or --no-auth",
       "ADDR"},
      {"port", 0, 0, G_OPTION_ARG_STRING, &texts.port,
       "Port to listen on, 0 to 65535 (default 8554; 0: a free port)", "N"},
      {"mount", 0, 0, G_OPTION_ARG_STRING, &texts.mount, "Path of the stream (default /ptz)",
       "PATH"},
      {"refresh", 0, 0, G_OPTION_ARG_STRING, &texts.refresh,
       "A full status every SECONDS, 0 to 86400 (default 0: only when a client starts)", "SECONDS"},
      {"credentials", 0, 0, G_OPTION_ARG_FILENAME, &texts.credentials,
       "RTSP Digest authentication with the user:password lines of FILE (readable by its owner "
       "only)",
       "FILE"},
      {"no-auth", 0, 0, G_OPTION_ARG_NONE, &texts.no_auth,
       "Let every client in, also on an address other than loopback", nullptr},
      {}};

  if (device_set.parse(
          argc, argv,
          "Serves the PTZ status of a simulated camera (or of one state from a file) as an ONVIF "
          "metadata track over RTSP. Prints the URL it serves on standard output when ready; "
          "reports go to standard error.",
          server_entries, &options->device) != 0 ||
      !finish_server_options(texts, options))
    return EXIT_USAGE;
  return 0;
}
