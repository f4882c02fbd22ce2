// SPDX-License-Identifier: MIT
#include "options.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "identity_options.h"
#include "report.h"

using namespace wsptzmd_host;

namespace {

/* The camera's own option texts, as GOption leaves them. */
struct camera_texts {
  // A null text means the option was not given, which lets finish_camera_options leave the default
  // in camera_options untouched.
  char *address = nullptr, *http_port = nullptr, *rtsp_port = nullptr, *credentials = nullptr,
       *video = nullptr, *allow_basic = nullptr, *video_size = nullptr, *video_rate = nullptr,
       *control = nullptr;
  char **presets = nullptr;
  gboolean no_auth = FALSE, no_discovery = FALSE;
  char **motion_alarms = nullptr;
  // GOption allocated these, and the free functions accept null. What camera_options keeps must
  // therefore be a copy, as the texts go when parse_camera_options returns.
  ~camera_texts()
  {
    g_strfreev(presets);
    g_strfreev(motion_alarms);
    g_free(address);
    g_free(http_port);
    g_free(rtsp_port);
    g_free(credentials);
    g_free(video);
    g_free(control);
    g_free(allow_basic);
    g_free(video_size);
    g_free(video_rate);
  }
};

bool parse_video(const char *text, video_kind *video)
{
  if (std::strcmp(text, "h264") == 0)
    *video = video_kind::h264;
  else if (std::strcmp(text, "none") == 0)
    *video = video_kind::none;
  else {
    report("--video: not h264 or none: %s", quote_input(text).c_str());
    return false;
  }
  return true;
}

bool parse_basic_from(const char *text, std::string *basic_from)
{
  g_autoptr(GError) error = nullptr;
  g_autoptr(GInetAddressMask) mask = g_inet_address_mask_new_from_string(text, &error);
  if (!mask) {
    report("--allow-basic: not ADDR or ADDR/BITS: %s", quote_input(text).c_str());
    return false;
  }
  // Stores GLib's own spelling of the range rather than the text as typed.
  g_autofree char *canonical = g_inet_address_mask_to_string(mask);
  *basic_from = canonical;
  return true;
}

/* A whole decimal number within min..max; false for anything else. */
bool whole_number(const char *text, int min, int max, int *value)
{
  // GLib's parser takes digits only, so "+5", " 5", "5x" and an empty text all fail. The bounds
  // are cast to unsigned, so min must not be negative. *value is left alone on failure.
  guint64 n = 0;
  if (!g_ascii_string_to_unsigned(text, 10, static_cast<guint64>(min), static_cast<guint64>(max),
                                  &n, nullptr))
    return false;
  *value = static_cast<int>(n);
  return true;
}

bool parse_video_size(const char *text, int *width, int *height)
{
  // Splitting into at most three parts is enough to tell a surplus: "320x180x2" gives three and is
  // refused, and "x180" gives an empty width, which is no number.
  g_auto(GStrv) parts = g_strsplit(text, "x", 3);
  // The count is checked first, as the parts are read only when there are two. The evenness test
  // comes last because it needs both numbers; a refused size may thus have changed *width and
  // *height.
  const bool ok = g_strv_length(parts) == 2 &&
                  whole_number(parts[0], VIDEO_MIN_WIDTH, VIDEO_MAX_WIDTH, width) &&
                  whole_number(parts[1], VIDEO_MIN_HEIGHT, VIDEO_MAX_HEIGHT, height) &&
                  *width % 2 == 0 && *height % 2 == 0;
  if (!ok)
    report("--video-size: not WIDTHxHEIGHT, even, %d..%d by %d..%d: %s", VIDEO_MIN_WIDTH,
           VIDEO_MAX_WIDTH, VIDEO_MIN_HEIGHT, VIDEO_MAX_HEIGHT, quote_input(text).c_str());
  return ok;
}

// Must run after --video has been settled, since a size or rate is refused for a profile without
// video.
bool parse_video_format(const camera_texts &texts, camera_options *options)
{
  video_format &format = options->format;
  // Starts from the present format in local copies, so --video-rate alone keeps the default size,
  // and a bad value leaves the format as it was.
  int width = format.width, height = format.height, rate = format.frame_rate;
  if ((texts.video_size || texts.video_rate) && options->video != video_kind::h264) {
    report("--video-size and --video-rate: the profile has no video (--video none)");
    return false;
  }
  if (texts.video_size && !parse_video_size(texts.video_size, &width, &height))
    return false;
  if (texts.video_rate && !whole_number(texts.video_rate, VIDEO_MIN_RATE, VIDEO_MAX_RATE, &rate)) {
    report("--video-rate: not a whole number of frames a second, %d..%d: %s", VIDEO_MIN_RATE,
           VIDEO_MAX_RATE, quote_input(texts.video_rate).c_str());
    return false;
  }
  format = video_format_of(width, height, rate);
  return true;
}

// Checks in a fixed order and stops at the first bad value, so one run reports one mistake.
// Options not given keep what camera_options already holds.
bool finish_camera_options(const camera_texts &texts, camera_options *options)
{
  if (texts.address && !parse_listen_address("--address", texts.address, &options->address))
    return false;
  if (texts.http_port && !parse_port("--http-port", texts.http_port, &options->http_port))
    return false;
  if (texts.rtsp_port && !parse_port("--rtsp-port", texts.rtsp_port, &options->rtsp_port))
    return false;
  // Compared after both are parsed, so a given port is also held against the other's default:
  // --http-port 8554 alone clashes with the RTSP default. Two zeros are fine, each asking for a
  // free port.
  if (options->http_port != 0 && options->http_port == options->rtsp_port) {
    report("--http-port and --rtsp-port are both %u: give two ports, or 0 for free ones",
           options->http_port);
    return false;
  }
  if (texts.video && !parse_video(texts.video, &options->video))
    return false;
  // Presets are checked against the limits of the simulated head, so one it could not reach is
  // refused before the camera starts.
  if (!parse_start_presets(texts.presets, ptz_head_limits(), &options->presets))
    return false;
  if (!parse_video_format(texts, options))
    return false;
  if (texts.credentials) {
    // An empty name is refused rather than stored, as it could pass for no credentials at all.
    if (!*texts.credentials) {
      report("--credentials: needs a file name");
      return false;
    }
    options->credentials_file = texts.credentials;
  }
  if (texts.allow_basic && !parse_basic_from(texts.allow_basic, &options->basic_from))
    return false;
  // The array is null when the option was not given, and otherwise ends in a null. Alarms are kept
  // in the order given.
  for (char **text = texts.motion_alarms; text && *text; ++text) {
    fault_period period;
    if (!parse_fault_period(*text, &period)) {
      report("--motion-alarm: not START:LENGTH in seconds: %s", quote_input(*text).c_str());
      return false;
    }
    options->motion_alarms.push_back(period);
  }
  options->no_auth = texts.no_auth;
  if (texts.control)
    options->control = texts.control;
  // The option is negative and the setting positive, so discovery is on unless it was turned off.
  options->discovery = !texts.no_discovery;
  // Has to come last: whether the address may be listened on depends on the credentials and
  // --no-auth stored above.
  return check_listen_access(options->address, options->credentials_file, options->no_auth);
}

} // namespace

// Returns 0, or EXIT_USAGE after a failure, which main passes on as the exit status.
int parse_camera_options(int argc, char **argv, camera_options *options)
{
  // These three own the storage the option entries point into, so they must live until the values
  // have been copied out below.
  device_option_set device_set;
  identity_option_set identity_set;
  camera_texts texts;
  std::vector<GOptionEntry> camera_entries = {
      {"address", 0, 0, G_OPTION_ARG_STRING, &texts.address,
       "Numeric address to listen on (default 127.0.0.1); any other than a loopback address "
       "needs --credentials or --no-auth",
       "ADDR"},
      {"http-port", 0, 0, G_OPTION_ARG_STRING, &texts.http_port,
       "Port of the ONVIF services, 0 to 65535 (default 8080; 0: a free port)", "N"},
      {"rtsp-port", 0, 0, G_OPTION_ARG_STRING, &texts.rtsp_port,
       "Port of the RTSP server, 0 to 65535 (default 8554; 0: a free port)", "N"},
      {"credentials", 0, 0, G_OPTION_ARG_FILENAME, &texts.credentials,
       "The users of the user:password lines of FILE (readable by its owner only), for the "
       "ONVIF services (WS-Security or HTTP Digest) and RTSP (Digest)",
       "FILE"},
      {"no-auth", 0, 0, G_OPTION_ARG_NONE, &texts.no_auth,
       "Let every client in, also on an address other than loopback", nullptr},
      {"video", 0, 0, G_OPTION_ARG_STRING, &texts.video,
       "The profile's video track: h264 (default: a test picture of where the head points) or "
       "none (the metadata track alone)",
       "h264|none"},
      {"control", 0, 0, G_OPTION_ARG_FILENAME, &texts.control,
       "Take JSON control commands (faults, a motion alarm, a joystick) one a line on standard "
       "input (-) or on a Unix socket made at PATH, answering each in one line",
       "-|PATH"},
      {"allow-basic", 0, 0, G_OPTION_ARG_STRING, &texts.allow_basic,
       "Accept HTTP Basic (its password in the clear) beside Digest from clients in this range",
       "ADDR[/BITS]"},
      {"preset", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &texts.presets,
       "A preset the head holds from the start (repeatable): pan and tilt in degrees, zoom as "
       "the magnification",
       "NAME=PAN,TILT,ZOOM"},
      {"video-size", 0, 0, G_OPTION_ARG_STRING, &texts.video_size,
       "The video's size, even, 160x90 to 1920x1080 (default 320x180)", "WIDTHxHEIGHT"},
      {"video-rate", 0, 0, G_OPTION_ARG_STRING, &texts.video_rate,
       "The video's frames a second, 1 to 30 (default 15)", "N"},
      {"motion-alarm", 0, 0, G_OPTION_ARG_STRING_ARRAY, &texts.motion_alarms,
       "Raise the motion alarm START seconds of the head's clock after the start for LENGTH "
       "seconds (repeatable)",
       "START:LENGTH"},
      {"no-discovery", 0, 0, G_OPTION_ARG_NONE, &texts.no_discovery,
       "No WS-Discovery (Hello, Bye, Probe and Resolve on UDP 3702)", nullptr},
  };
  // Appends the identity entries as copies that still write into identity_set.
  camera_entries.insert(camera_entries.end(), identity_set.entries().begin(),
                        identity_set.entries().end());
  // GOption reads entries until one without a long name, so the empty entry must stay last.
  camera_entries.push_back({});

  // The order matters: parse fills the texts, and only then do the two finish steps check them.
  // Each runs only if the one before it succeeded, so *options may be partly filled on failure.
  if (device_set.parse(
          argc, argv,
          "A simulated ONVIF PTZ camera: the device, media and PTZ services over HTTP and an RTSP "
          "stream with a video track and the PTZ metadata track, both from one simulated head. "
          "Prints the device service URL and the stream URL on standard output when ready; reports "
          "go to standard error.",
          camera_entries.data(), &options->device) != 0 ||
      !finish_camera_options(texts, options) || !identity_set.finish(&options->identity))
    return EXIT_USAGE;
  // The shared device options also allow a source that is not simulated, so this is checked once
  // they are parsed; main builds a simulated_device from them without asking again.
  if (!options->device.simulated()) {
    report("--state: the camera moves a simulated head, which one loaded state cannot be");
    return EXIT_USAGE;
  }
  return 0;
}
