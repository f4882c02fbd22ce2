// SPDX-License-Identifier: MIT
/*
 * The floor of the RTSP benchmark: what sending the documents costs and
 * nothing else. One send per client per document, of a packet of the
 * documents' size, over loopback TCP (interleaved framing, TCP_NODELAY) or
 * UDP, at the documents' rate; a child process reads and drops what
 * arrives, so that only the sending is measured.
 *
 *   send-floor --clients N --rate HZ --seconds S --size BYTES --transport tcp|udp|mixed
 *
 * Prints one JSON line: {"cpu": percent of a core, "sends": n}.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct settings {
  int clients = 1, rate = 10, size = 400;
  double seconds = 10;
  std::string transport = "tcp";
};

double now_s(clockid_t clock)
{
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

sockaddr_in loopback(in_port_t port)
{
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

in_port_t port_of(int fd)
{
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  return ntohs(address.sin_port);
}

/* Reads and drops whatever comes on `fds` until the parent goes. */
[[noreturn]] void drain(const std::vector<int> &fds)
{
  const int poller = epoll_create1(0);
  for (int fd : fds) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
  }
  static char buffer[65536];
  for (;;) {
    epoll_event events[64];
    const int n = epoll_wait(poller, events, 64, 1000);
    if (getppid() == 1)
      _exit(0);
    for (int i = 0; i < n; ++i)
      if (recv(events[i].data.fd, buffer, sizeof buffer, 0) == 0)
        _exit(0);
  }
}

/* One sending socket per client: a TCP connection or a UDP socket
 * connected to the reader's. The readers go to `theirs`. */
int sender(bool tcp, int listener, std::vector<int> &theirs)
{
  if (tcp) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to = loopback(port_of(listener));
    connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    theirs.push_back(accept(listener, nullptr, nullptr));
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  const int reader = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any = loopback(0);
  bind(reader, reinterpret_cast<sockaddr *>(&any), sizeof any);
  theirs.push_back(reader);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = loopback(port_of(reader));
  connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
  return fd;
}

bool parse(int argc, char **argv, settings &s)
{
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--clients")
      s.clients = std::atoi(value.c_str());
    else if (name == "--rate")
      s.rate = std::atoi(value.c_str());
    else if (name == "--seconds")
      s.seconds = std::atof(value.c_str());
    else if (name == "--size")
      s.size = std::atoi(value.c_str());
    else if (name == "--transport")
      s.transport = value;
    else
      return false;
  }
  return s.clients > 0 && s.rate > 0 && s.seconds > 0 && s.size > 0 && s.size < 65536;
}

} // namespace

int main(int argc, char **argv)
{
  settings s;
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr, "usage: send-floor --clients N --rate HZ --seconds S --size BYTES "
                         "--transport tcp|udp|mixed\n");
    return 2;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any = loopback(0);
  bind(listener, reinterpret_cast<sockaddr *>(&any), sizeof any);
  listen(listener, s.clients);
  std::vector<int> ours, theirs;
  std::vector<bool> framed;
  for (int i = 0; i < s.clients; ++i) {
    const bool tcp =
        s.transport == "tcp" || (s.transport == "mixed" && i < s.clients - s.clients / 2);
    ours.push_back(sender(tcp, listener, theirs));
    framed.push_back(tcp);
  }
  const pid_t child = fork();
  if (child == 0)
    drain(theirs);
  for (int fd : theirs)
    close(fd);

  std::vector<char> packet(static_cast<size_t>(s.size) + 4, 'x');
  packet[0] = '$';
  packet[1] = 0;
  packet[2] = static_cast<char>((s.size >> 8) & 0xff);
  packet[3] = static_cast<char>(s.size & 0xff);
  const double period = 1.0 / s.rate;
  const double began = now_s(CLOCK_MONOTONIC), cpu_began = now_s(CLOCK_PROCESS_CPUTIME_ID);
  long sends = 0;
  for (long tick = 0;; ++tick) {
    const double due = began + static_cast<double>(tick) * period;
    if (due - began >= s.seconds)
      break;
    const double wait = due - now_s(CLOCK_MONOTONIC);
    if (wait > 0) {
      timespec pause{
          static_cast<time_t>(wait),
          static_cast<long>((wait - static_cast<double>(static_cast<time_t>(wait))) * 1e9)};
      nanosleep(&pause, nullptr);
    }
    for (size_t i = 0; i < ours.size(); ++i) {
      const char *from = framed[i] ? packet.data() : packet.data() + 4;
      const size_t length = framed[i] ? packet.size() : packet.size() - 4;
      if (send(ours[i], from, length, MSG_NOSIGNAL) > 0)
        ++sends;
    }
  }
  const double cpu = now_s(CLOCK_PROCESS_CPUTIME_ID) - cpu_began;
  const double elapsed = now_s(CLOCK_MONOTONIC) - began;
  for (int fd : ours)
    close(fd);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::printf("{\"cpu\": %.4f, \"sends\": %ld}\n", 100.0 * cpu / elapsed, sends);
  return 0;
}
