// SPDX-License-Identifier: MIT
/*
 * The ONVIF services on a recording fake head, for the tests' clients:
 * listens on 127.0.0.1 (a free port unless --port), prints the device
 * service URL on stdout, then one line per call the services make on the
 * head, and runs until SIGINT or SIGTERM. The head moves at once, so that
 * a client sees each move in the next GetStatus, and refuses a zero
 * speed, as the simulated head does.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include "credentials_file.h"
#include "onvif_server.h"

using namespace wsptzmd_host;

namespace {

// Declared apart from its definition because GCC takes this attribute only on a declaration. It
// lets the compiler check the arguments against the format.
void record(const char *format, ...) G_GNUC_PRINTF(1, 2);

void record(const char *format, ...)
{
  va_list args;
  va_start(args, format);
  char *line = g_strdup_vprintf(format, args);
  va_end(args);
  std::printf("%s\n", line);
  // Output to a pipe is held back until the buffer is full; without the flush a client would wait
  // for the URL or the next call's line.
  std::fflush(stdout);
  g_free(line);
}

// A value left out becomes a dash, which keeps it apart from a given 0. g_ascii_formatd() writes a
// decimal point in every locale, so the recorded lines can be compared as text.
std::string optional_text(const std::optional<double> &v)
{
  char buffer[G_ASCII_DTOSTR_BUF_SIZE];
  return v ? g_ascii_formatd(buffer, sizeof buffer, "%.6f", *v) : "-";
}

std::string optional_text(const std::optional<gint32> &v)
{
  return v ? std::to_string(*v) : "-";
}

std::string speed_text(const head_speed &s)
{
  return "speed " + optional_text(s.pantilt) + " " + optional_text(s.zoom);
}

// fmod() keeps the sign and leaves a value between -360 and 360, so one correction is enough: 270
// becomes -90 and -270 becomes 90. Both 180 and -180 stay as they are.
double normalised_pan(double pan)
{
  pan = std::fmod(pan, 360.0);
  if (pan > 180)
    pan -= 360;
  if (pan < -180)
    pan += 360;
  return pan;
}

device_identity fake_identity()
{
  device_identity id;
  id.manufacturer = "wsptzmd";
  id.model = "fake";
  id.firmware = "1";
  id.serial = "FAKE0001";
  id.hardware_id = "fake-head";
  id.mac = "02:00:00:00:00:01";
  id.endpoint = "urn:uuid:00000000-0000-5000-8000-000000000001";
  id.name = "fake";
  /* The services listen on 127.0.0.1; the interface's IPv6 form is the
   * one the camera's own tests do not reach. */
  id.address = "::1";
  id.hostname = "fake";
  // One scope of each kind, fixed and configurable, so that a client can try both a refused and an
  // accepted change.
  id.scopes = {{"onvif://www.onvif.org/type/ptz", true},
               {"onvif://www.onvif.org/name/fake", false}};
  return id;
}

class fake_head : public onvif_backend {
public:
  explicit fake_head(bool with_video) : video(with_video) {}

  // Scales the position for the generic spaces: a pan of 90 degrees is written as 0.500000, a zoom
  // of 9999 as 1.000000. The status is always IDLE because a move is complete when its call
  // returns, and the time is a constant. The text is newly allocated and not kept here.
  char *render_status(const char *pantilt_space_uri, const char *zoom_space_uri,
                      std::string *) override
  {
    record("render_status %s %s", pantilt_space_uri, zoom_space_uri);
    char x[G_ASCII_DTOSTR_BUF_SIZE], y[G_ASCII_DTOSTR_BUF_SIZE], z[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(x, sizeof x, "%f", at.pan_deg / 180.0);
    g_ascii_formatd(y, sizeof y, "%f", at.tilt_deg / 180.0);
    g_ascii_formatd(z, sizeof z, "%f", at.zoom / 9999.0);
    return g_strdup_printf("<tt:PTZStatus>\n  <tt:Position>\n"
                           "    <tt:PanTilt x=\"%s\" y=\"%s\" space=\"%s\" />\n"
                           "    <tt:Zoom x=\"%s\" space=\"%s\" />\n  </tt:Position>\n"
                           "  <tt:MoveStatus>\n    <tt:PanTilt>IDLE</tt:PanTilt>\n"
                           "    <tt:Zoom>IDLE</tt:Zoom>\n  </tt:MoveStatus>\n"
                           "  <tt:UtcTime>2026-01-01T00:00:00Z</tt:UtcTime>\n</tt:PTZStatus>\n",
                           x, y, pantilt_space_uri, z, zoom_space_uri);
  }

  head_position position() override { return at; }
  head_limits limits() override { return head_limits(); }

  head_reply absolute_move(std::optional<double> pan, std::optional<double> tilt,
                           std::optional<gint32> zoom, const head_speed &speed) override
  {
    // Recorded before the speed is checked, so that a refused move appears in the output too.
    record("absolute_move %s %s %s %s", optional_text(pan).c_str(), optional_text(tilt).c_str(),
           optional_text(zoom).c_str(), speed_text(speed).c_str());
    if (standing(speed))
      return head_reply::refused;
    // An axis without a value stays where it is. Pan is wrapped and zoom clamped, while tilt is
    // stored as it comes.
    if (pan)
      at.pan_deg = normalised_pan(*pan);
    if (tilt)
      at.tilt_deg = *tilt;
    if (zoom)
      set_zoom(*zoom);
    return head_reply::done;
  }
  head_reply relative_move(std::optional<double> pan, std::optional<double> tilt,
                           std::optional<gint32> zoom, const head_speed &speed) override
  {
    record("relative_move %s %s %s %s", optional_text(pan).c_str(), optional_text(tilt).c_str(),
           optional_text(zoom).c_str(), speed_text(speed).c_str());
    if (standing(speed))
      return head_reply::refused;
    // Wrapped after the addition: from 170 degrees, a step of 20 gives 190 and so -170.
    if (pan)
      at.pan_deg = normalised_pan(at.pan_deg + *pan);
    if (tilt)
      at.tilt_deg += *tilt;
    if (zoom)
      set_zoom(at.zoom + *zoom);
    return head_reply::done;
  }
  // Only records the call: the position does not change, and a speed of zero is not refused as in
  // the other moves.
  head_reply continuous_move(std::optional<double> pan, std::optional<double> tilt,
                             std::optional<double> zoom, double timeout_s) override
  {
    // The timeout is wrapped in an optional by hand, since a plain double would fit both versions
    // of optional_text() equally well.
    record("continuous_move %s %s %s timeout %s", optional_text(pan).c_str(),
           optional_text(tilt).c_str(), optional_text(zoom).c_str(),
           optional_text(std::optional<double>(timeout_s)).c_str());
    return head_reply::done;
  }
  void stop(bool pantilt, bool zoom) override
  {
    record("stop %s %s", pantilt ? "pantilt" : "-", zoom ? "zoom" : "-");
  }

  bool set_preset(const std::string &token, const std::string &name,
                  std::string *token_out) override
  {
    record("set_preset '%s' '%s'", token.c_str(), name.c_str());
    head_preset *existing = find(token);
    // A token that is given must name a stored preset. Only an empty one asks for a new preset.
    if (!token.empty() && !existing)
      return false;
    if (!existing) {
      if (stored.size() >= limits().max_presets)
        return false;
      // The counter only goes up, so the token of a removed preset is not given out again: after
      // preset1 is removed, the next is preset2.
      stored.push_back({"preset" + std::to_string(++made), "", {}});
      // Taken after the insertion, which may move the vector's elements.
      existing = &stored.back();
    }
    // Without a name the preset is called by its token. This holds for an overwritten preset as
    // well, whose former name is lost.
    existing->name = name.empty() ? existing->token : name;
    existing->pose = {at.pan_deg, at.tilt_deg, at.zoom};
    *token_out = existing->token;
    return true;
  }
  head_reply goto_preset(const std::string &token, const head_speed &speed) override
  {
    record("goto_preset '%s' %s", token.c_str(), speed_text(speed).c_str());
    const head_preset *p = find(token);
    // Looked at before the speed, so an unknown preset is answered as such even if the speed is
    // zero too.
    if (!p)
      return head_reply::no_preset;
    if (standing(speed))
      return head_reply::refused;
    at.pan_deg = p->pose.pan_deg;
    at.tilt_deg = p->pose.tilt_deg;
    // Goes through set_zoom() and not through a plain assignment, so that magnification and field
    // of view follow the zoom.
    set_zoom(p->pose.zoom);
    return head_reply::done;
  }
  bool remove_preset(const std::string &token) override
  {
    record("remove_preset '%s'", token.c_str());
    for (auto i = stored.begin(); i != stored.end(); ++i)
      if (i->token == token) {
        // Erasing makes the iterator invalid, so the function returns at once. Tokens are unique,
        // so there is no second one to look for.
        stored.erase(i);
        return true;
      }
    return false;
  }
  std::vector<head_preset> presets() override { return stored; }
  head_reply goto_home(const head_speed &speed) override
  {
    record("goto_home %s", speed_text(speed).c_str());
    if (standing(speed))
      return head_reply::refused;
    at.pan_deg = home.pan_deg;
    at.tilt_deg = home.tilt_deg;
    set_zoom(home.zoom);
    return head_reply::done;
  }
  void set_home() override
  {
    record("set_home");
    // Copies the whole position, though goto_home() takes only pan, tilt and zoom from it and
    // derives the rest again.
    home = at;
  }

  wsptzmd_filter filter() override { return current_filter; }
  void set_filter(const wsptzmd_filter &f) override
  {
    record("set_filter status %d position %d", f.status, f.position);
    current_filter = f;
  }
  void synchronization_point() override { record("synchronization_point"); }

  std::string stream_uri(const std::string &host) override
  {
    record("stream_uri '%s'", host.c_str());
    // Cuts the port off the host: cam:80 becomes cam. The last colon is the one that counts,
    // unless the text ends in a bracket; then it is a bare IPv6 literal and its colons belong to
    // it. For an empty host no colon is found, so back() is not called on it.
    const std::size_t colon = host.rfind(':');
    const std::string name =
        colon == std::string::npos || host.back() == ']' ? host : host.substr(0, colon);
    return "rtsp://" + (name.empty() ? std::string("127.0.0.1") : name) + ":8554/ptz";
  }
  bool has_video() override { return video; }
  device_state &device() override { return identity; }

private:
  // A speed that is left out is no obstacle. One that is given as zero refuses the whole move,
  // even if the other axis has a usable speed.
  static bool standing(const head_speed &s)
  {
    return (s.pantilt && *s.pantilt == 0) || (s.zoom && *s.zoom == 0);
  }
  // The one place that changes the zoom, so that the derived values stay in step with it. The
  // order matters: magnification comes from the clamped zoom, the horizontal field from the
  // magnification and the vertical one from the horizontal.
  void set_zoom(gint32 zoom)
  {
    const head_limits l = limits();
    at.zoom = std::clamp(zoom, 0, l.zoom_max);
    at.magnification = wsptzmd_host::ptz_magnification(l, at.zoom);
    at.fov_horizontal_deg = wsptzmd_host::ptz_fov_horizontal_deg(l, at.magnification);
    at.fov_vertical_deg = at.fov_horizontal_deg / l.aspect;
  }
  // Returns a pointer into the vector, which is good only until a preset is added or removed, or
  // null if no token matches.
  head_preset *find(const std::string &token)
  {
    for (head_preset &p : stored)
      if (p.token == token)
        return &p;
    return nullptr;
  }

  bool video;
  device_state identity{fake_identity()};
  head_position at;
  head_position home;
  std::vector<head_preset> stored;
  unsigned made = 0;
  wsptzmd_filter current_filter = {TRUE, TRUE};
};

// Runs from the main loop and not inside a signal handler. Continuing keeps the source, so a
// further signal only asks the loop to quit again.
gboolean quit(gpointer loop)
{
  g_main_loop_quit(static_cast<GMainLoop *>(loop));
  return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char **argv)
{
  const onvif_server_limits defaults;
  gint port = 0, timeout_ms = 10000, max_body = 64 * 1024, max_connections = 64;
  // The server's own defaults are the starting values, so an option that is not given changes
  // nothing. They are copied into gint variables because the option parser writes that type.
  gint idle_ms = static_cast<gint>(defaults.idle_timeout_ms);
  gint max_per_address = static_cast<gint>(defaults.max_per_address);
  gint nonce_lifetime_s = static_cast<gint>(defaults.digest_nonce_lifetime_s);
  gchar *credentials = nullptr;
  gboolean no_video = FALSE;
  // Each entry points at the variable that parsing fills in, so the values are to be read only
  // after the parse. The entry of nulls ends the table.
  const GOptionEntry entries[] = {
      {"port", 0, 0, G_OPTION_ARG_INT, &port, "HTTP port (0: a free one)", "PORT"},
      {"credentials", 0, 0, G_OPTION_ARG_FILENAME, &credentials, "user:password file", "FILE"},
      {"no-video", 0, 0, G_OPTION_ARG_NONE, &no_video, "A profile without video", nullptr},
      {"timeout-ms", 0, 0, G_OPTION_ARG_INT, &timeout_ms, "Request timeout", "MS"},
      {"max-body", 0, 0, G_OPTION_ARG_INT, &max_body, "Largest request body", "BYTES"},
      {"max-connections", 0, 0, G_OPTION_ARG_INT, &max_connections, "Open connections", "N"},
      {"idle-ms", 0, 0, G_OPTION_ARG_INT, &idle_ms, "Silence while sending a request", "MS"},
      {"max-per-address", 0, 0, G_OPTION_ARG_INT, &max_per_address, "Connections of an address",
       "N"},
      {"nonce-lifetime-s", 0, 0, G_OPTION_ARG_INT, &nonce_lifetime_s, "HTTP Digest nonces", "S"},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext *context = g_option_context_new("- ONVIF services on a fake head");
  g_option_context_add_main_entries(context, entries, nullptr);
  GError *error = nullptr;
  if (!g_option_context_parse(context, &argc, &argv, &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    // A command line that cannot be parsed ends with 2, a credentials file or server that fails
    // with 1.
    return 2;
  }
  g_option_context_free(context);

  std::vector<credential> users;
  if (credentials && !read_credentials_file(credentials, &users))
    return 1;
  fake_head head(!no_video);
  onvif_server_limits limits;
  limits.request_timeout_ms = static_cast<guint>(timeout_ms);
  limits.max_body_bytes = static_cast<gsize>(max_body);
  limits.max_connections = static_cast<guint>(max_connections);
  limits.idle_timeout_ms = static_cast<guint>(idle_ms);
  limits.max_per_address = static_cast<guint>(max_per_address);
  limits.digest_nonce_lifetime_s = static_cast<guint>(nonce_lifetime_s);
  onvif_server *server = onvif_server_start_with_limits(
      &head, "127.0.0.1", static_cast<guint>(port), users, limits, &error);
  if (!server) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  // Printed only once the server has started, because with port 0 the number is not known before.
  // A client can take this first line as the sign to connect.
  record("http://127.0.0.1:%u/onvif/device_service", onvif_server_port(server));
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, quit, loop);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_main_loop_run(loop);
  // The server holds a pointer to head, so it is freed here, while head still exists.
  onvif_server_free(server);
  g_main_loop_unref(loop);
  g_free(credentials);
  return 0;
}
