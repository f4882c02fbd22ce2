# SPDX-License-Identifier: MIT
"""A server program under test: started, found by the URLs it prints,
its stderr kept with arrival times, ended by its own id within a bound."""

import os
import queue
import re
import signal
import subprocess
import threading
import time

from .checks import check
from .waiting import wait_for

TIMEOUT = 60  # seconds; only a hung program comes near it


def read_lines(stream, count, timeout):
    """Up to `count` lines of `stream`, as many as came within `timeout`."""
    got = []

    def read():
        for _ in range(count):
            got.append(stream.readline())

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(timeout)
    return list(got)


class Server:
    """`command` running with `env`. `urls` holds one pattern a line for
    the lines the server prints on stdout once it listens; `self.urls`
    then holds their matches. With `calls`, every later line of stdout goes
    to the queue `self.calls`."""

    def __init__(self, command, env=None, urls=(), name="server", timeout=TIMEOUT,
                 calls=False, **popen):
        self.name = name
        self.timeout = timeout
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env, **popen)
        self.lines = []  # (time, line)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.reader.start()
        self.urls = []
        if urls:
            got = read_lines(self.process.stdout, len(urls), timeout)
            text = "".join(got)
            self.urls = [re.fullmatch(pattern, line.rstrip("\n"))
                         for pattern, line in zip(urls, got)]
            if not check(len(got) == len(urls) and all(self.urls),
                         "%s printed %r, not its URL lines; stderr:\n%s" %
                         (name, text, self.stderr())):
                self.stop()
                raise SystemExit(1)
        self.calls = None
        if calls:
            self.calls = queue.Queue()
            threading.Thread(target=self._read_calls, daemon=True).start()

    def _read_stderr(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append((time.time(), line.rstrip("\n")))

    def _read_calls(self):
        for line in self.process.stdout:
            self.calls.put(line.rstrip("\n"))

    @property
    def pid(self):
        return self.process.pid

    def stderr(self):
        with self.lock:
            return "\n".join(line for _, line in self.lines)

    def count(self, pattern, after=0):
        """How many lines of stderr so far match `pattern` (since `after`)."""
        with self.lock:
            return sum(1 for t, line in self.lines if t >= after and re.search(pattern, line))

    def line_time(self, pattern, after=0, number=1):
        """When the `number`-th line of stderr matching `pattern` (since
        `after`) came, or None."""
        with self.lock:
            times = [t for t, line in self.lines if t >= after and re.search(pattern, line)]
        return times[number - 1] if len(times) >= number else None

    def wait_for_line(self, pattern, timeout=None, after=0, number=1):
        """The time the `number`-th line of stderr matching `pattern` came,
        once it has; None if it does not come within `timeout`."""
        return wait_for(lambda: self.line_time(pattern, after, number),
                        self.timeout if timeout is None else timeout)

    def descriptors(self):
        """How many files the server holds open."""
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def rss_kb(self):
        return self.status_kb("VmRSS")

    def status_kb(self, key):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return 0

    def stop(self, signum=signal.SIGTERM, timeout=None):
        """Signals the server and waits for its end, killing it past the
        bound (a failed check); returns (exit code, seconds it took, the
        rest of stdout)."""
        timeout = self.timeout if timeout is None else timeout
        began = time.time()
        if self.process.poll() is None:
            self.process.send_signal(signum)
        rest = []
        rest_reader = None
        if self.calls is None:
            rest_reader = threading.Thread(target=lambda: rest.append(self.process.stdout.read()),
                                           daemon=True)
            rest_reader.start()
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            check(False, "%s did not stop on %s" % (self.name, signal.Signals(signum).name))
        took = time.time() - began
        if rest_reader:
            rest_reader.join(timeout)
        self.reader.join(timeout)  # the last lines, up to the end of stderr
        return self.process.returncode, took, "".join(rest)
