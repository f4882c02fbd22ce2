// SPDX-License-Identifier: MIT
#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace wsptzmd_host {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stop_number = 0;
bool installed = false;
sigset_t wait_mask; /* the mask in force while the program waits */

extern "C" void request_stop(int signum)
{
  stop_number = signum;
}

} // namespace

void install_stop_signals()
{
  sigset_t stop_set;
  sigemptyset(&stop_set);
  for (int signum : STOP_SIGNALS)
    sigaddset(&stop_set, signum);
  pthread_sigmask(SIG_BLOCK, &stop_set, &wait_mask);
  for (int signum : STOP_SIGNALS)
    sigdelset(&wait_mask, signum);

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (int signum : STOP_SIGNALS)
    sigaction(signum, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  installed = true;
}

bool stop_requested()
{
  return stop_number != 0;
}

wait_result wait_for(int fd, short events, gint64 until_us, bool stoppable)
{
  for (;;) {
    if (stoppable && stop_requested())
      return wait_result::stopped;
    struct timespec timeout, *limit = nullptr;
    if (until_us != G_MAXINT64) {
      const gint64 left = until_us - g_get_monotonic_time();
      if (left <= 0)
        return wait_result::timed_out;
      timeout.tv_sec = static_cast<time_t>(left / G_USEC_PER_SEC);
      timeout.tv_nsec = static_cast<long>(left % G_USEC_PER_SEC) * 1000;
      limit = &timeout;
    }
    struct pollfd file;
    file.fd = fd;
    file.events = events;
    file.revents = 0;
    /* The stop signals are let through only inside ppoll, atomically, so
     * one that came before the wait still ends it at once. */
    const int ready = ppoll(&file, fd >= 0 ? 1 : 0, limit, installed ? &wait_mask : nullptr);
    if (ready > 0)
      return wait_result::ready;
    if (ready < 0 && errno != EINTR)
      return wait_result::ready; /* the read or write says what is wrong */
  }
}

ssize_t write_unless_stopped(int fd, const void *data, size_t length, bool stoppable)
{
  if (!installed)
    return write(fd, data, length);
  sigset_t previous;
  pthread_sigmask(SIG_SETMASK, &wait_mask, &previous);
  /* A stop that came in as the signals were let through. */
  ssize_t written = -1;
  errno = EINTR;
  if (!stoppable || !stop_requested())
    written = write(fd, data, length);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

void die_of_sigpipe()
{
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_set, nullptr);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE); /* only if SIGPIPE could not end the process */
}

} // namespace wsptzmd_host
