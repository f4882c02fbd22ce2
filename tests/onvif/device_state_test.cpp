// SPDX-License-Identifier: MIT
/* What a client sets on the device: scopes (fixed ones stay, a refused
 * change changes nothing), host names, time zones and the clock, through
 * the dispatcher where the request's form matters. */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "device_state.h"
#include "onvif_dispatcher.h"
#include "time_zone.h"

namespace {

// send() stamps its requests with this fixed instant instead of the machine's time, so a clock
// offset can be compared with an exact number.
constexpr gint64 NOW_US = G_GINT64_CONSTANT(1798761600) * G_USEC_PER_SEC; /* 2027-01-01 */

// Writes the scopes as text in their stored order, with F for fixed and C for configurable. One
// comparison then checks the order, the flag and the URI together.
std::vector<std::string> uris(const device_state &state)
{
  std::vector<std::string> out;
  for (const device_scope &s : state.identity().scopes)
    out.push_back((s.fixed ? "F " : "C ") + s.uri);
  return out;
}

// Starts with one scope of each kind, so that a test sees both what a client may replace (x:b) and
// what has to survive (x:fixed).
device_state with_scopes()
{
  device_identity id;
  id.scopes = {{"x:fixed", true}, {"x:b", false}};
  return device_state(id);
}

TEST(DeviceScopes, FixedScopesStayAndRefusedChangesChangeNothing)
{
  device_state state = with_scopes();
  // Setting replaces the configurable scopes, so x:b goes while x:fixed stays in front. The
  // repeated x:c is stored once, at its first place.
  EXPECT_EQ(state.set_scopes({"x:c", "x:d", "x:c"}), scope_change::done);
  EXPECT_EQ(uris(state), (std::vector<std::string>{"F x:fixed", "C x:c", "C x:d"}));
  // x:d is there already: adding it again still answers done and makes no second entry; only x:e
  // is appended.
  EXPECT_EQ(state.add_scopes({"x:d", "x:e"}), scope_change::done);
  EXPECT_EQ(uris(state), (std::vector<std::string>{"F x:fixed", "C x:c", "C x:d", "C x:e"}));

  const std::vector<std::string> before = uris(state);
  // Both refused lists begin with x:c, which could be removed. If removal went entry by entry, x:c
  // would be gone before the bad entry was met, so the whole list has to be checked first; the
  // comparison with the earlier list shows that.
  EXPECT_EQ(state.remove_scopes({"x:c", "x:fixed"}), scope_change::fixed);
  EXPECT_EQ(state.remove_scopes({"x:c", "x:nowhere"}), scope_change::missing);
  EXPECT_EQ(uris(state), before);
  EXPECT_EQ(state.remove_scopes({"x:c", "x:e"}), scope_change::done);
  EXPECT_EQ(uris(state), (std::vector<std::string>{"F x:fixed", "C x:d"}));

  std::vector<std::string> many;
  // Fills the list exactly to the limit. None of these names equals x:d, so none of them counts as
  // a repeat.
  for (std::size_t i = 0; i < MAX_CONFIGURABLE_SCOPES; ++i)
    many.push_back("x:" + std::to_string(i));
  // The list would fit by itself, but x:d is still stored and adding keeps it, so the total is one
  // over the limit.
  EXPECT_EQ(state.add_scopes(many), scope_change::too_many);
  many.push_back("x:one-more");
  // Setting drops x:d instead of adding to it, so the list itself needs one entry more than the
  // limit to be refused.
  EXPECT_EQ(state.set_scopes(many), scope_change::too_many);
  EXPECT_EQ(uris(state), (std::vector<std::string>{"F x:fixed", "C x:d"}));
}

TEST(DeviceTexts, HostnamesScopesAndTimeZones)
{
  struct text_case {
    bool (*check)(const std::string &);
    const char *text;
    bool valid;
  };
  // The table holds plain function pointers. A lambda without captures converts to one, which
  // gives valid_time_zone the same shape as the other two checks.
  const auto tz = [](const std::string &t) { return valid_time_zone(t); };
  // One character more than the 63 that DNS allows in a label. The table keeps only the pointer
  // from c_str(), so this string has to live as long as the table.
  const std::string long_label(64, 'a');
  // The zones are POSIX TZ rules, not names of zone files. CET fails because it has no offset, the
  // rule with M3.5.0 alone because it says when daylight saving begins but not when it ends, and
  // UT0 because an abbreviation needs three letters. Angle brackets allow digits and signs in the
  // abbreviation, as in <+0330>.
  const text_case cases[] = {
      {valid_hostname, "cam-01", true},
      {valid_hostname, "cam-01.site.example", true},
      {valid_hostname, "-cam", false},
      {valid_hostname, "cam-", false},
      {valid_hostname, "cam..site", false},
      {valid_hostname, "cam_01", false},
      {valid_hostname, "", false},
      {valid_hostname, long_label.c_str(), false},
      {valid_scope_uri, "onvif://www.onvif.org/location/city/Lund", true},
      {valid_scope_uri, "urn:x-site:cam", true},
      {valid_scope_uri, "no-scheme", false},
      {valid_scope_uri, "onvif://www.onvif.org/name/two words", false},
      {valid_scope_uri, "", false},
      {tz, "UTC0", true},
      {tz, "CET-1CEST,M3.5.0,M10.5.0/3", true},
      {tz, "EST5EDT", true},
      {tz, "<+0330>-3:30", true},
      {tz, "JST-9", true},
      {tz, "CET", false},
      {tz, "Europe/Berlin", false},
      {tz, "../../etc/passwd", false},
      {tz, "CET-1CEST,M3.5.0", false},
      {tz, "UT0", false},
  };
  for (const text_case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.check(c.text), c.valid);
  }
}

TEST(DeviceClock, LocalTimeFollowsTheZoneAndDaylightSaving)
{
  // A date in July lies between the last Sundays of March and October, so the CET rule below is in
  // its daylight saving period and the flag makes a difference.
  const gint64 july_noon_us = G_GINT64_CONSTANT(1783080000) * G_USEC_PER_SEC; /* 2026-07-03 12:00 */
  struct zone_case {
    const char *tz;
    bool daylight_savings;
    int hour;
  };
  // POSIX offsets count westwards: CET-1 is one hour ahead of UTC and EST5 five hours behind. Noon
  // UTC is thus 13 in CET, 14 with daylight saving, and 7 in EST. The same CET rule with the flag
  // off gives 13 even in July, so the flag overrides the rule's dates.
  const zone_case cases[] = {
      {"UTC0", false, 12},
      {"CET-1CEST,M3.5.0,M10.5.0/3", true, 14},
      {"CET-1CEST,M3.5.0,M10.5.0/3", false, 13},
      {"EST5EDT", false, 7},
  };
  for (const zone_case &c : cases) {
    SCOPED_TRACE(c.tz);
    GDateTime *local = local_date_time(july_noon_us, c.tz, c.daylight_savings);
    // Stops the test here on null, since the lines below read the hour from the pointer and
    // release it.
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(g_date_time_get_hour(local), c.hour);
    g_date_time_unref(local);
  }
}

/* The services on a device with no head: only the device service is asked. */
class device_only : public onvif_backend {
public:
  char *render_status(const char *, const char *, std::string *error) override
  {
    *error = "no head";
    return nullptr;
  }
  head_position position() override { return {}; }
  head_limits limits() override { return {}; }
  head_reply absolute_move(std::optional<double>, std::optional<double>, std::optional<gint32>,
                           const head_speed &) override
  {
    return head_reply::refused;
  }
  head_reply relative_move(std::optional<double>, std::optional<double>, std::optional<gint32>,
                           const head_speed &) override
  {
    return head_reply::refused;
  }
  head_reply continuous_move(std::optional<double>, std::optional<double>, std::optional<double>,
                             double) override
  {
    return head_reply::refused;
  }
  void stop(bool, bool) override {}
  bool set_preset(const std::string &, const std::string &, std::string *) override
  {
    return false;
  }
  head_reply goto_preset(const std::string &, const head_speed &) override
  {
    return head_reply::no_preset;
  }
  bool remove_preset(const std::string &) override { return false; }
  std::vector<head_preset> presets() override { return {}; }
  head_reply goto_home(const head_speed &) override { return head_reply::refused; }
  void set_home() override {}
  wsptzmd_filter filter() override { return {TRUE, TRUE}; }
  void set_filter(const wsptzmd_filter &) override {}
  void synchronization_point() override {}
  std::string stream_uri(const std::string &) override { return "rtsp://127.0.0.1/ptz"; }
  bool has_video() override { return false; }
  // Hands out the member itself and not a copy, so a test can read device.state directly after a
  // request and see what the dispatcher changed.
  device_state &device() override { return state; }

  // Every test makes its own device and so begins with x:fixed, x:b and the defaults of the other
  // settings.
  device_state state = with_scopes();
};

// Wraps one operation in a SOAP 1.2 envelope and dispatches it directly, without HTTP. The
// envelope binds the prefixes tds and tt, so an operation's text can use these two without
// declaring them.
onvif_reply send(onvif_dispatcher &dispatcher, const std::string &operation)
{
  const std::string body = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
                           "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>" +
                           operation + "</s:Body></s:Envelope>";
  // Apart from the time, the facts about the request keep their defaults.
  onvif_request_facts facts;
  facts.now_us = NOW_US;
  return dispatcher.dispatch(body.data(), body.size(), facts);
}

// Writes the numbers as they come, without a range check, because the refusal test needs dates
// that do not exist, such as 30 February. Minutes and seconds are always 0.
std::string date_time(int year, int month, int day, int hour)
{
  return "<tds:UTCDateTime><tt:Time><tt:Hour>" + std::to_string(hour) +
         "</tt:Hour><tt:Minute>0</tt:Minute><tt:Second>0</tt:Second></tt:Time><tt:Date>"
         "<tt:Year>" +
         std::to_string(year) + "</tt:Year><tt:Month>" + std::to_string(month) +
         "</tt:Month><tt:Day>" + std::to_string(day) + "</tt:Day></tt:Date></tds:UTCDateTime>";
}

// A null tz leaves out the whole TimeZone element, and an empty utc leaves out the time. A case
// can thus send only the part it is about, or a type with neither, as the NTP case does.
std::string set_date_time(const char *type, const char *tz, const std::string &utc)
{
  return std::string("<tds:SetSystemDateAndTime><tds:DateTimeType>") + type +
         "</tds:DateTimeType><tds:DaylightSavings>false</tds:DaylightSavings>" +
         (tz ? std::string("<tds:TimeZone><tt:TZ>") + tz + "</tt:TZ></tds:TimeZone>" : "") + utc +
         "</tds:SetSystemDateAndTime>";
}

TEST(DeviceService, RefusedSettingsAnswerTheirFaultAndChangeNothing)
{
  device_only device;
  onvif_dispatcher dispatcher(&device, {});
  struct refusal {
    const char *what;
    std::string operation, subcode;
  };
  // All the cases run against one device, so the checks after the loop cover them together.
  // Several values are right in form and wrong only in context: day 30 exists, but not in
  // February; ::1 is an address, but not of the IPv4 type that the request names.
  const refusal cases[] = {
      {"30 February", set_date_time("Manual", nullptr, date_time(2027, 2, 30, 0)),
       "ter:InvalidDateTime"},
      {"hour 24", set_date_time("Manual", nullptr, date_time(2027, 1, 1, 24)),
       "ter:InvalidDateTime"},
      {"a zone file's name", set_date_time("Manual", "Europe/Berlin", ""), "ter:InvalidTimeZone"},
      {"NTP without a server", set_date_time("NTP", nullptr, ""), "ter:NtpServerUndefined"},
      {"a host name with a space", "<tds:SetHostname><tds:Name>a b</tds:Name></tds:SetHostname>",
       "ter:InvalidHostname"},
      {"an NTP server of the wrong type",
       "<tds:SetNTP><tds:FromDHCP>false</tds:FromDHCP><tds:NTPManual><tt:Type>IPv4</tt:Type>"
       "<tt:IPv4Address>::1</tt:IPv4Address></tds:NTPManual></tds:SetNTP>",
       "ter:InvalidIPv4Address"},
      {"removing a fixed scope",
       "<tds:RemoveScopes><tds:ScopeItem>x:fixed</tds:ScopeItem></tds:RemoveScopes>",
       "ter:FixedScope"},
      {"removing a scope the device lacks",
       "<tds:RemoveScopes><tds:ScopeItem>x:none</tds:ScopeItem></tds:RemoveScopes>", "ter:NoScope"},
      {"a scope that is no URI",
       "<tds:AddScopes><tds:ScopeItem>a b</tds:ScopeItem></tds:AddScopes>", "ter:InvalidArgVal"},
  };
  for (const refusal &r : cases) {
    SCOPED_TRACE(r.what);
    const onvif_reply reply = send(dispatcher, r.operation);
    EXPECT_NE(reply.http_status, 200u);
    // The subcode is searched for with its tags around it, so a longer code that merely contains
    // this one does not match.
    EXPECT_NE(reply.body.find("<env:Value>" + r.subcode + "</env:Value>"), std::string::npos)
        << reply.body;
  }
  // After all the refusals the device still has its starting values: no clock offset, the zone
  // UTC0 and both scopes from with_scopes().
  EXPECT_EQ(device.state.clock_offset_us(), 0);
  EXPECT_EQ(device.state.clock().time_zone, "UTC0");
  EXPECT_EQ(uris(device.state), (std::vector<std::string>{"F x:fixed", "C x:b"}));
}

TEST(DeviceService, NamesAndScopesAreTakenWithoutTheirWhiteSpace)
{
  /* xs:token and xs:anyURI: a client may wrap them in white space. */
  device_only device;
  onvif_dispatcher dispatcher(&device, {});
  EXPECT_EQ(send(dispatcher, "<tds:SetHostname><tds:Name>\n  cam-7 </tds:Name></tds:SetHostname>")
                .http_status,
            200u);
  // The line break and spaces in front and the space behind are gone from the stored name, not
  // merely tolerated by the check.
  EXPECT_EQ(device.state.identity().hostname, "cam-7");
  EXPECT_EQ(send(dispatcher, "<tds:SetScopes><tds:Scopes> x:c\n</tds:Scopes></tds:SetScopes>")
                .http_status,
            200u);
  EXPECT_EQ(uris(device.state), (std::vector<std::string>{"F x:fixed", "C x:c"}));
  // Removal has to trim as well: compared with its spaces, the item would equal no stored scope
  // and the answer would be a fault instead of 200.
  EXPECT_EQ(
      send(dispatcher, "<tds:RemoveScopes><tds:ScopeItem> x:c </tds:ScopeItem></tds:RemoveScopes>")
          .http_status,
      200u);
  EXPECT_EQ(uris(device.state), (std::vector<std::string>{"F x:fixed"}));
}

TEST(DeviceService, TheClockSetIsTheClockRead)
{
  device_only device;
  onvif_dispatcher dispatcher(&device, {});
  // The answer read below says nothing about the setting if the setting was refused, so the test
  // stops here in that case.
  ASSERT_EQ(
      send(dispatcher, set_date_time("Manual", "JST-9", date_time(2030, 6, 15, 20))).http_status,
      200u);
  // send() uses the same NOW_US for both requests, so no time passes between setting and reading.
  // The answer must therefore show 20:00:00 to the second.
  const std::string answer =
      send(dispatcher, "<tds:GetSystemDateAndTime/>").body; /* the same machine time */
  EXPECT_NE(answer.find("<tt:TZ>JST-9</tt:TZ>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<tt:UTCDateTime><tt:Time><tt:Hour>20</tt:Hour><tt:Minute>0</tt:Minute>"
                        "<tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2030</tt:Year>"
                        "<tt:Month>6</tt:Month><tt:Day>15</tt:Day>"),
            std::string::npos)
      << answer;
  // JST-9 is nine hours ahead of UTC: 20 + 9 = 29, which is 5 o'clock on the next day, so the date
  // has to move to the 16th along with the hour.
  EXPECT_NE(answer.find("<tt:LocalDateTime><tt:Time><tt:Hour>5</tt:Hour><tt:Minute>0</tt:Minute>"
                        "<tt:Second>0</tt:Second></tt:Time><tt:Date><tt:Year>2030</tt:Year>"
                        "<tt:Month>6</tt:Month><tt:Day>16</tt:Day>"),
            std::string::npos)
      << answer;
}

} // namespace

namespace {

TEST(DeviceStateConcurrent, SettingsChangeWhileRequestsReadThem)
{
  /* The services may answer on their own thread while the camera's
   * control moves the clock: every answer is whole and one of the states
   * that were set. */
  device_only device;
  /* libxml2 sets its globals up at the first parse; threads that parse
   * need them set up before. */
  xmlInitParser();
  // Atomic because the main thread writes it while the setter's loop reads it.
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; !done; ++i) {
      // The offset, the name and the scopes are set by three separate calls, so a reader may meet
      // the new offset with the old name. The readers therefore check each value by itself and not
      // that the three belong together.
      device.state.set_clock_offset_us(i % 2 ? G_GINT64_CONSTANT(3600) * G_USEC_PER_SEC : 0);
      device.state.set_hostname(i % 2 ? "cam-odd" : "cam-even");
      device.state.set_scopes({i % 2 ? "x:odd" : "x:even"});
    }
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      // Each reader has a dispatcher of its own; the device, and with it the state, is what the
      // threads share.
      onvif_dispatcher dispatcher(&device, {});
      for (int i = 0; i < 300; ++i) {
        const onvif_reply hostname = send(dispatcher, "<tds:GetHostname/>");
        const onvif_reply scopes = send(dispatcher, "<tds:GetScopes/>");
        /* GetSystemDateAndTime's zones are GLib's, under locks the
         * sanitizer cannot see: the clock is read here directly. */
        const gint64 offset = device.state.now_us(NOW_US) - NOW_US;
        // The empty name is accepted too: with_scopes() sets no host name, so a reader that is
        // quicker than the first set_hostname() finds none.
        const bool whole = hostname.http_status == 200 && scopes.http_status == 200 &&
                           (offset == 0 || offset == G_GINT64_CONSTANT(3600) * G_USEC_PER_SEC) &&
                           (hostname.body.find("cam-odd") != std::string::npos ||
                            hostname.body.find("cam-even") != std::string::npos ||
                            hostname.body.find("<tt:Name></tt:Name>") != std::string::npos);
        if (!whole)
          ++bad;
      }
    });
  for (std::thread &t : readers)
    t.join();
  // Set only after the readers have ended, so that the settings keep changing for as long as
  // anything reads them. The setter is then joined before the device it uses goes out of scope.
  done = true;
  setter.join();
  EXPECT_EQ(bad.load(), 0);
}

} // namespace
