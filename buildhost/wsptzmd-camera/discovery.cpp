// SPDX-License-Identifier: MIT
#include "discovery.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <gio/gio.h>

#include "attached_source.h"
#include "discovery_message.h"
#include "ipv4_interfaces.h"
#include "listen_options.h"
#include "report.h"

using namespace wsptzmd_host;

namespace {

constexpr const char *GROUP = "239.255.255.250";
/* A datagram is at most this long; a longer one arrives cut, and then
 * does not parse. */
constexpr gsize DATAGRAM_MAX = 65536;
/* The longest wait before answering a multicast, so that the answers of a
 * site's cameras do not all arrive at once. */
constexpr guint APP_MAX_DELAY_MS = 500;
/* A bound on what a flood of Probes, or Probes with a forged source, can
 * make the camera send: answers waiting, and answers a second. */
constexpr std::size_t MAX_WAITING = 32;
constexpr guint MAX_ANSWERS_PER_SECOND = 64;

/* A multicast's answer, sent when its random delay is over. */
struct pending_answer {
  pending_answer(discovery_service::state *s, GSocketAddress *asker, std::string answer)
      : owner(s), to(G_SOCKET_ADDRESS(g_object_ref(asker))), text(std::move(answer))
  {
  }
  ~pending_answer()
  {
    clear_source(&timer);
    g_object_unref(to);
  }
  pending_answer(const pending_answer &) = delete;
  pending_answer &operator=(const pending_answer &) = delete;

  discovery_service::state *owner;
  GSocketAddress *to;
  std::string text;
  GSource *timer = nullptr;
};

} // namespace

struct discovery_service::state {
  discovery_settings settings;
  discovery_identity identity; /* as last announced */
  bool announced = false;
  app_sequence sequence;
  bool wildcard = false;
  GMainContext *context = g_main_context_ref_thread_default();
  GSocket *group_socket = nullptr;   /* the multicast group's datagrams */
  GSocket *unicast_socket = nullptr; /* to the address itself; every send */
  GSource *group_source = nullptr, *unicast_source = nullptr;
  std::vector<std::unique_ptr<pending_answer>> waiting;
  gint64 second = 0;
  guint answers_this_second = 0;

  ~state() { g_main_context_unref(context); }
};

namespace {

using state = discovery_service::state;

void send_text(state *s, const std::string &text, GSocketAddress *to)
{
  g_autoptr(GError) error = nullptr;
  if (g_socket_send_to(s->unicast_socket, to, text.data(), text.size(), nullptr, &error) < 0)
    report("discovery: cannot send: %s", error->message);
}

GSocketAddress *group_address(guint port)
{
  g_autoptr(GInetAddress) group = g_inet_address_new_from_string(GROUP);
  return g_inet_socket_address_new(group, static_cast<guint16>(port));
}

gboolean answer_due(gpointer data)
{
  auto *answer = static_cast<pending_answer *>(data);
  state *s = answer->owner;
  send_text(s, answer->text, answer->to);
  s->waiting.erase(std::find_if(s->waiting.begin(), s->waiting.end(),
                                [answer](const auto &one) { return one.get() == answer; }));
  return G_SOURCE_REMOVE;
}

bool within_rate(state *s)
{
  const gint64 now = g_get_monotonic_time() / G_USEC_PER_SEC;
  if (now != s->second) {
    s->second = now;
    s->answers_this_second = 0;
  }
  return s->answers_this_second++ < MAX_ANSWERS_PER_SECOND;
}

/* On every interface the XAddrs name the address the asker reaches: the
 * one the route back to it leaves from. */
std::string host_toward(state *s, GSocketAddress *asker)
{
  if (!s->wildcard)
    return s->settings.address;
  std::string host = s->settings.address;
  g_autoptr(GSocket) probe =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
  if (probe && g_socket_connect(probe, asker, nullptr, nullptr)) {
    g_autoptr(GSocketAddress) local = g_socket_get_local_address(probe, nullptr);
    if (G_IS_INET_SOCKET_ADDRESS(local)) {
      g_autofree char *text =
          g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(local)));
      host = text;
    }
  }
  return host;
}

std::string xaddrs_for(state *s, const std::string &host)
{
  return "http://" + url_host(host) + ":" + std::to_string(s->settings.http_port) +
         s->settings.device_path;
}

/* The device as it is now: scopes a client set are a new version of the
 * camera's metadata. */
const discovery_identity &refresh(state *s)
{
  const device_identity now = s->settings.device->identity();
  std::vector<std::string> scopes;
  for (const device_scope &scope : now.scopes)
    scopes.push_back(scope.uri);
  if (s->announced && scopes != s->identity.scopes)
    ++s->identity.metadata_version;
  s->identity.scopes = std::move(scopes);
  s->identity.endpoint = now.endpoint;
  s->announced = true;
  return s->identity;
}

void answer_datagram(state *s, const char *data, gsize length, GSocketAddress *from, bool multicast)
{
  discovery_request request;
  if (!read_discovery_request(data, length, &request) ||
      !discovery_request_matches(request, refresh(s)) || !within_rate(s) ||
      (multicast && s->waiting.size() >= MAX_WAITING))
    return;
  discovery_identity identity = s->identity;
  identity.xaddrs = xaddrs_for(s, host_toward(s, from));
  const std::string text = matches_message(request, identity, &s->sequence);
  if (!multicast) {
    send_text(s, text, from);
    return;
  }
  auto answer = std::make_unique<pending_answer>(s, from, text);
  answer->timer =
      g_timeout_source_new(static_cast<guint>(g_random_int_range(0, APP_MAX_DELAY_MS + 1)));
  g_source_set_callback(answer->timer, answer_due, answer.get(), nullptr);
  g_source_attach(answer->timer, s->context);
  s->waiting.push_back(std::move(answer));
}

gboolean readable(GSocket *socket, GIOCondition, gpointer data)
{
  auto *s = static_cast<state *>(data);
  static thread_local char buffer[DATAGRAM_MAX];
  g_autoptr(GSocketAddress) from = nullptr;
  const gssize got = g_socket_receive_from(socket, &from, buffer, sizeof buffer, nullptr, nullptr);
  if (got > 0 && from)
    answer_datagram(s, buffer, static_cast<gsize>(got), from, socket == s->group_socket);
  return G_SOURCE_CONTINUE;
}

GSocket *open_socket(const char *address, guint port, GError **error)
{
  if (!g_hostname_is_ip_address(address) || std::strchr(address, ':')) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "not a numeric IPv4 address");
    return nullptr;
  }
  g_autoptr(GSocket) socket =
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, error);
  if (!socket)
    return nullptr;
  g_socket_set_blocking(socket, FALSE);
  /* Only the groups this socket joined, on the interface it joined them
   * on: not every group any process of the machine joined. */
  g_socket_set_option(socket, IPPROTO_IP, IP_MULTICAST_ALL, 0, nullptr);
  g_autoptr(GInetAddress) ip = g_inet_address_new_from_string(address);
  g_autoptr(GSocketAddress) where = g_inet_socket_address_new(ip, static_cast<guint16>(port));
  /* Shared: every camera of a site on one machine listens on 3702. */
  if (!g_socket_bind(socket, where, TRUE, error))
    return nullptr;
  return g_steal_pointer(&socket);
}

/* What Hello offers: the address listened on, or on every interface each
 * of its addresses. */
std::string announced_xaddrs(state *s)
{
  if (!s->wildcard)
    return xaddrs_for(s, s->settings.address);
  std::string out;
  for (const ipv4_interface &i : ipv4_interfaces())
    out += (out.empty() ? "" : " ") + xaddrs_for(s, i.address);
  return out;
}

/* Multicasts leave by the interface of the address, one hop, and reach
 * the listeners of this machine too. */
void aim_multicasts(state *s)
{
  g_socket_set_multicast_loopback(s->unicast_socket, TRUE);
  g_socket_set_multicast_ttl(s->unicast_socket, 1);
  if (s->wildcard)
    return;
  in_addr source = {};
  g_autoptr(GInetAddress) ip = g_inet_address_new_from_string(s->settings.address.c_str());
  std::memcpy(&source, g_inet_address_to_bytes(ip), sizeof source);
  setsockopt(g_socket_get_fd(s->unicast_socket), IPPROTO_IP, IP_MULTICAST_IF, &source,
             sizeof source);
}

/* The interfaces to listen on: that of the address, or for the wildcard
 * every one with an IPv4 address. */
std::vector<std::string> group_interfaces(state *s)
{
  std::vector<std::string> names;
  if (!s->wildcard) {
    const std::string name = interface_of(s->settings.address);
    if (!name.empty())
      names.push_back(name);
    return names;
  }
  for (const ipv4_interface &i : ipv4_interfaces())
    if (std::find(names.begin(), names.end(), i.name) == names.end())
      names.push_back(i.name);
  return names;
}

/* Joined on at least one interface, or false with the last reason. */
bool join_group(state *s, GError **error)
{
  s->group_socket = open_socket(GROUP, s->settings.port, error);
  if (!s->group_socket)
    return false;
  const std::vector<std::string> names = group_interfaces(s);
  if (names.empty()) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no interface holds %s",
                s->settings.address.c_str());
    return false;
  }
  g_autoptr(GInetAddress) group = g_inet_address_new_from_string(GROUP);
  bool joined = false;
  for (const std::string &name : names) {
    g_clear_error(error);
    joined =
        g_socket_join_multicast_group(s->group_socket, group, FALSE, name.c_str(), error) || joined;
  }
  if (joined)
    g_clear_error(error);
  return joined;
}

GSource *watch(state *s, GSocket *socket)
{
  GSource *source = g_socket_create_source(socket, G_IO_IN, nullptr);
  g_source_set_callback(source, G_SOURCE_FUNC(readable), s, nullptr);
  g_source_attach(source, s->context);
  return source;
}

} // namespace

discovery_service::discovery_service(discovery_settings settings) : self(std::make_unique<state>())
{
  self->settings = std::move(settings);
  self->wildcard = self->settings.address == "0.0.0.0";
  self->identity.xaddrs = announced_xaddrs(self.get());
  /* A new run is a new instance: its number grows from run to run. */
  self->sequence.instance_id = static_cast<guint64>(g_get_real_time() / G_USEC_PER_SEC);
}

discovery_service::~discovery_service()
{
  stop();
}

bool discovery_service::start()
{
  state *s = self.get();
  g_autoptr(GError) error = nullptr;
  s->unicast_socket = open_socket(s->settings.address.c_str(), s->settings.port, &error);
  if (!s->unicast_socket || !join_group(s, &error)) {
    report("no discovery on %s port %u: %s", s->settings.address.c_str(), s->settings.port,
           error->message);
    g_clear_object(&s->unicast_socket);
    g_clear_object(&s->group_socket);
    return false;
  }
  aim_multicasts(s);
  s->group_source = watch(s, s->group_socket);
  s->unicast_source = watch(s, s->unicast_socket);
  g_autoptr(GSocketAddress) group = group_address(s->settings.port);
  send_text(s, hello_message(refresh(s), &s->sequence), group);
  report("discovery: %s on %s:%u, answering Probe and Resolve on %s port %u",
         s->identity.endpoint.c_str(), GROUP, s->settings.port, s->settings.address.c_str(),
         s->settings.port);
  return true;
}

void discovery_service::stop()
{
  state *s = self.get();
  if (!s->unicast_socket)
    return;
  clear_source(&s->group_source);
  clear_source(&s->unicast_source);
  s->waiting.clear();
  g_autoptr(GSocketAddress) group = group_address(s->settings.port);
  send_text(s, bye_message(refresh(s), &s->sequence), group);
  g_clear_object(&s->group_socket);
  g_clear_object(&s->unicast_socket);
}
