#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A lean RTSP client for the benchmark: many sessions of the metadata track
in one thread, with no media framework in between, so that the client adds
next to nothing to the latency it measures and leaves the CPU to the
server. Speaks RTSP 1.0 itself (DESCRIBE, SETUP, PLAY), takes RTP over the
RTSP connection (TCP, interleaved) or over UDP, and joins each document's
packets up to the marker bit.

  rtsp_raw_client.py URL [--protocol tcp|udp] [--sessions N] [--seconds S]

Prints one JSON line per session at the end, as rtspsrc_client.py --quiet does:
  {"session": i, "summary": {"documents": n, "lost": packets missing,
   "bytes": n, "latencies": [arrival minus tt:UtcTime, seconds, ...],
   "join_latencies": [...]}}
"latencies" are those of the documents that came once every session was
playing (and a second more), "join_latencies" those that came while
sessions were still being set up: the sessions that play are read all the
while, so a join is timed as what it costs them. The first document of a
session, which may have waited for the session to start, is counted but
not timed. Over UDP each session binds both ports it asks for (RTP and
RTCP), so that no other session's RTCP lands on its RTP port. The client
itself is the tests' (tests/harness/rtsp_client.py); this is its command
line.
"""

import argparse
import json
import os
import selectors
import sys
import time

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness.rtsp_client import Session  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--protocol", choices=("tcp", "udp"), default="tcp")
    parser.add_argument("--sessions", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    args, _ = parser.parse_known_args()

    selector = selectors.DefaultSelector()
    sessions = []
    errors = []

    def read(timeout):
        ready = selector.select(timeout=timeout)
        # What select found had arrived by now: one time for all of it, so
        # that the sessions served first do not make the others look late.
        arrival = time.time()
        for key, _ in ready:
            try:
                key.data(arrival)
            except EOFError:
                selector.unregister(key.fileobj)
                errors.append(key.fileobj)

    for i in range(args.sessions):
        s = Session(i, args.url, args.protocol)
        s.waiting = read
        s.start()
        sessions.append(s)
        if s.udp:
            selector.register(s.udp, selectors.EVENT_READ, s.readable_udp)
            selector.register(s.rtcp, selectors.EVENT_READ, s.readable_rtcp)
        selector.register(s.sock, selectors.EVENT_READ, s.readable_tcp)
    # Steady state from a second after the last session started.
    steady = time.time() + 1.0
    for s in sessions:
        s.steady_from = steady
    end = time.time() + args.seconds
    while time.time() < end:
        read(max(0.0, end - time.time()))
    for s in sessions:
        if s.sock in errors:
            print(json.dumps({"session": s.index, "error": "connection closed"}))
        print(json.dumps(s.summary()))
        s.sock.close()
    sys.stdout.flush()


if __name__ == "__main__":
    main()
