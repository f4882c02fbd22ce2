// SPDX-License-Identifier: MIT
/* The device service on the device's clock: its date and time, which a
 * client may set (an offset from the machine's clock, in this process
 * only), the time zone and the NTP servers. */
#include <cstring>

#include "device_operations.h"
#include "time_zone.h"
#include "xml_text.h"

namespace onvif {

namespace {

// Answers the requests that read and set the device's clock, time zone and NTP servers, turning
// request XML into plain values and stored values back into XML. A setter fills a local settings
// object, checks the whole request against it and stores it at the end, so a refused request
// leaves the device as it was. No clock runs here: a time that a client sets is kept as its
// difference from c.now_us, and a read adds that difference again. The UTC and local times of one
// answer come from the same instant.
std::string date_time_xml(GDateTime *t)
{
  char buffer[256];
  g_snprintf(buffer, sizeof buffer,
             "<tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
             "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day>"
             "</tt:Date>",
             g_date_time_get_hour(t), g_date_time_get_minute(t), g_date_time_get_second(t),
             g_date_time_get_year(t), g_date_time_get_month(t), g_date_time_get_day_of_month(t));
  return buffer;
}

// Takes a child's text as a whole number from 0 to 9999; on false, value is left unwritten.
bool read_int(const xmlNode *parent, const char *name, int *value)
{
  const std::string text = text_of(child(parent, name));
  char *end = nullptr;
  const gint64 n = g_ascii_strtoll(text.c_str(), &end, 10);
  // The parser stops at the first character it cannot use, so "12a" leaves end on the "a" and is
  // refused. Empty text needs its own test, since it parses as 0 with end on the terminator. A
  // number too long for 64 bits comes back as the largest or smallest one and fails the range
  // test, which also makes the cast to int lossless.
  if (text.empty() || *end || n < 0 || n > 9999)
    return false;
  *value = static_cast<int>(n);
  return true;
}

/* A tt:DateTime in UTC as microseconds since 1970; false when it is no
 * date and time of the calendar. */
bool read_date_time(const xmlNode *node, gint64 *us)
{
  // Both halves are looked up first, because Year, Month and Day are children of Date while Hour,
  // Minute and Second are children of Time.
  const xmlNode *date = child(node, "Date"), *time = child(node, "Time");
  int year, month, day, hour, minute, second;
  // The chain stops at the first field that fails, so the comparisons at its end run only once all
  // six variables have been written. A second of 60 is refused.
  if (!read_int(date, "Year", &year) || !read_int(date, "Month", &month) ||
      !read_int(date, "Day", &day) || !read_int(time, "Hour", &hour) ||
      !read_int(time, "Minute", &minute) || !read_int(time, "Second", &second) || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  // GLib returns null for a day the calendar lacks, such as 30 February, which the 0 to 9999 range
  // of read_int lets through.
  g_autoptr(GDateTime) t = g_date_time_new_utc(year, month, day, hour, minute, second);
  if (!t)
    return false;
  *us = g_date_time_to_unix(t) * G_USEC_PER_SEC;
  return true;
}

std::string host_xml(const char *element, const network_host &host)
{
  // A type other than IPv4 or IPv6 is written as a DNS name, the same fallback that read_host uses
  // when it reads one.
  const char *address = host.type == "IPv4"   ? "tt:IPv4Address"
                        : host.type == "IPv6" ? "tt:IPv6Address"
                                              : "tt:DNSname";
  return std::string("<") + element + "><tt:Type>" + host.type + "</tt:Type><" + address + ">" +
         xml_escape(host.address) + "</" + address + "></" + element + ">";
}

/* A tt:NetworkHost of the request; false when its address is not of its type. */
bool read_host(const xmlNode *node, network_host *host)
{
  // The type is stored before anything is checked, because set_ntp picks its fault from host.type
  // after a false return.
  host->type = text_of(child(node, "Type"));
  if (host->type == "IPv4" || host->type == "IPv6") {
    host->address = text_of(child(node, host->type == "IPv4" ? "IPv4Address" : "IPv6Address"));
    const ip_address_facts ip = ip_address_of(host->address);
    // The address must be of the family its type names: "::1" under IPv4 sets only ip.ipv6 and is
    // refused.
    return host->type == "IPv4" ? ip.ipv4 : ip.ipv6;
  }
  host->address = text_of(child(node, "DNSname"));
  // An unknown or empty type also arrives here and fails on the first comparison.
  return host->type == "DNS" && valid_hostname(host->address);
}

} // namespace

outcome get_system_date_and_time(const call &c)
{
  const device_state &device = c.backend.device();
  const clock_settings clock = device.clock();
  const gint64 now = device.now_us(c.now_us);
  // The division drops the fraction of a second: 1,500,000 microseconds become second 1.
  g_autoptr(GDateTime) utc = g_date_time_new_from_unix_utc(now / G_USEC_PER_SEC);
  g_autoptr(GDateTime) local = local_date_time(now, clock.time_zone, clock.daylight_savings);
  // A time that cannot be expressed as a calendar date gives null, which must be caught before
  // date_time_xml reads its fields.
  if (!utc || !local)
    return fail(receiver_fault("Action", nullptr, "The clock is out of range"));
  const std::string utc_text = date_time_xml(utc), local_text = date_time_xml(local);
  return answer(std::string("<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
                            "<tt:DateTimeType>") +
                (clock.ntp ? "NTP" : "Manual") + "</tt:DateTimeType><tt:DaylightSavings>" +
                (clock.daylight_savings ? "true" : "false") +
                "</tt:DaylightSavings><tt:TimeZone><tt:TZ>" + xml_escape(clock.time_zone) +
                "</tt:TZ></tt:TimeZone><tt:UTCDateTime>" + utc_text +
                "</tt:UTCDateTime><tt:LocalDateTime>" + local_text +
                "</tt:LocalDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>");
}

outcome set_system_date_and_time(const call &c)
{
  device_state &device = c.backend.device();
  // Work starts from a copy of the present settings, so a request without TimeZone keeps the zone
  // the device has.
  clock_settings clock = device.clock();
  const std::string type = request_text(c, "DateTimeType");
  if ((type != "Manual" && type != "NTP") ||
      !parse_boolean(request_text(c, "DaylightSavings"), &clock.daylight_savings))
    return invalid_arg(nullptr, "DateTimeType is Manual or NTP, DaylightSavings a boolean");
  clock.ntp = type == "NTP";
  if (const xmlNode *zone = child(c.request, "TimeZone")) {
    const std::string tz = text_of(child(zone, "TZ"));
    if (!valid_time_zone(tz))
      return invalid_arg("InvalidTimeZone", "Not a POSIX time zone");
    clock.time_zone = tz;
  }
  // NTP can be switched on only while the manual list has an entry, so a client sends SetNTP
  // first.
  if (clock.ntp && device.ntp().manual.empty())
    return invalid_arg("NtpServerUndefined", "No NTP server is set");
  const xmlNode *utc = child(c.request, "UTCDateTime");
  gint64 wanted_us = 0;
  // With NTP the UTCDateTime is not even parsed, and the offset keeps its value.
  if (!clock.ntp && utc && !read_date_time(utc, &wanted_us))
    return invalid_arg("InvalidDateTime", "Not a date and time");
  // The offset is wanted minus machine time: a wanted time 60 s ahead of c.now_us stores
  // 60,000,000, and later reads run one minute ahead. It is stored only here, after the last
  // check.
  if (!clock.ntp && utc)
    device.set_clock_offset_us(wanted_us - c.now_us);
  device.set_clock(clock);
  return answer("<tds:SetSystemDateAndTimeResponse/>");
}

outcome get_ntp(const call &c)
{
  const ntp_settings ntp = c.backend.device().ntp();
  std::string body = std::string("<tds:GetNTPResponse><tds:NTPInformation><tt:FromDHCP>") +
                     (ntp.from_dhcp ? "true" : "false") + "</tt:FromDHCP>";
  for (const network_host &host : ntp.manual)
    body += host_xml("tt:NTPManual", host);
  return answer(body + "</tds:NTPInformation></tds:GetNTPResponse>");
}

outcome set_ntp(const call &c)
{
  // The list starts empty and replaces the stored one, so a request with no NTPManual clears the
  // servers.
  ntp_settings ntp;
  if (!parse_boolean(request_text(c, "FromDHCP"), &ntp.from_dhcp))
    return invalid_arg(nullptr, "FromDHCP is not a boolean");
  // NTPManual may repeat, so the children are walked directly; text nodes between the elements are
  // skipped by their type.
  for (const xmlNode *n = c.request->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE ||
        std::strcmp(reinterpret_cast<const char *>(n->name), "NTPManual"))
      continue;
    network_host host;
    if (!read_host(n, &host))
      return invalid_arg(host.type == "DNS" ? "InvalidDnsName" : "InvalidIPv4Address",
                         "Not an address of its type");
    ntp.manual.push_back(host);
  }
  c.backend.device().set_ntp(ntp);
  return answer("<tds:SetNTPResponse/>");
}

} // namespace onvif
