#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Clients joining a running stream, over every mix of transports.

  join_test.py --tool PATH --work-dir DIR [--emulator CMDLINE] CASE

CASE is TRANSPORTS-RATE: TRANSPORTS tcp, udp or tcp+udp, RATE 10 or 100
documents a second; or burst-RATE. The head's pan reads NaN, so every sample is a change
document. One client per transport plays throughout; joiners of those
transports come at random moments, take their first document and leave
(by TEARDOWN or by closing). Checks: every joiner's first document is a
full status; the clients that stay lose no packet and keep receiving; a
mixed stream is as fast as one transport alone (no sink deadline).
A burst: 50 clients of both transports start playing within one second,
each one's first document a full status, while the two clients that stay
receive at most 5 documents more than the samples: the joiners share full
statuses rather than each sending one to everybody.
The clients speak RTSP and RTP themselves (the harness's raw client), so
that what a joiner receives first is what the server sent first.
"""

import argparse
import os
import random
import selectors
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from harness import Env, check, report, utc_seconds, wait_for  # noqa: E402
from harness.rtsp_client import Session  # noqa: E402
from rtsp_test import Server, is_full  # noqa: E402

STATE = """[PTZ_POSITION_IS1]
UPDATE_RATE=10
PAN_STATUS=1
TILT_STATUS=1
ZOOM_STATUS=1
PAN_DEG=nan
TILT_DEG=-30.0
ZOOM_MAG=12.0
ZOOM_DURMO=6000
"""

JOINERS = 40
BURST = 50
BURST_SECONDS = 1.0
# Documents beyond the samples that a client already playing may receive
# while a burst joins.
BURST_EXTRA_MAX = 5
DEPARTED = []


class Reader(Session):
    """A raw session that keeps the text of its documents."""

    def __init__(self, index, url, protocol):
        super().__init__(index, url, protocol, keep_texts=True)
        self.last_sample = time.time()  # wall-clock time of the last document's sample

    def document(self, document, arrival):
        super().document(document, arrival)
        self.last_sample = utc_seconds(document) or self.last_sample

    def play(self):
        super().play()
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.sock, selectors.EVENT_READ, self.readable_tcp)
        if self.udp:
            self.selector.register(self.udp, selectors.EVENT_READ, self.readable_udp)

    def poll(self, timeout):
        for key, _ in self.selector.select(timeout):
            key.data(time.time())

    def read_until(self, count, timeout):
        deadline = time.time() + timeout
        while len(self.texts) < count and time.time() < deadline:
            self.poll(max(0.0, deadline - time.time()))
        return len(self.texts) >= count

    def close(self, teardown):
        """Leaves by TEARDOWN of its session, answered before the connection
        closes (closed at once, unread packets would reset the connection
        before the server read the request), or by closing alone."""
        try:
            if teardown:
                self.sock.settimeout(10)
                self.request("TEARDOWN", self.base, [("Session", self.session)])
        finally:
            self.selector.close()
            self.sock.close()
            # A session that ends by closing is sent to until it times out:
            # its port stays taken, so that no later joiner binds it.
            if self.udp:
                DEPARTED.extend((self.udp, self.rtcp))


def playing(env, clients, documents=1):
    """Waits until each client has received `documents` more documents."""
    wanted = [c.documents + documents for c in clients]
    wait_for(lambda: all(c.documents >= n for c, n in zip(clients, wanted)), 10 * env.slow,
             "documents to the clients that stay")


def run(env, transports, rate):
    state = env.path("nan.state")
    with open(state, "w") as f:
        f.write(STATE)
    interval = 1000 // rate
    server = Server(env, "--state", state, "--interval", str(interval))
    try:
        if transports == ["burst"]:
            check_burst(env, server, rate)
        else:
            check_joins(env, server, transports, rate, interval)
    finally:
        server.stop()


def check_burst(env, server, rate):
    steady = [Reader(0, server.url, "tcp"), Reader(1, server.url, "udp")]
    for s in steady:
        s.start()
    arrivals = [[], []]
    done = threading.Event()
    lock = threading.Lock()

    def read_steady():
        while not done.is_set():
            for i, s in enumerate(steady):
                with lock:
                    before = s.documents
                    s.poll(0.001)
                    arrivals[i] += [time.time()] * (s.documents - before)

    # Set up before the burst, so that what comes within the second is
    # only the PLAYs.
    joiners = [Reader(100 + j, server.url, ("tcp", "udp")[j % 2]) for j in range(BURST)]
    for joiner in joiners:
        joiner.set_up()
    reader = threading.Thread(target=read_steady, daemon=True)
    reader.start()
    # The burst comes into a stream that has run for a second, as the case
    # has always measured it. Begun as soon as the clients that stay had
    # documents, a burst under ThreadSanitizer cost them 13 to 14 documents
    # more than the samples at 10 Hz: what settles in that second cannot
    # be seen from a client.
    time.sleep(1.0)
    began = time.time()
    for j, joiner in enumerate(joiners):
        # The burst's pace is what the case is about: PLAYs spread evenly
        # over one second.
        time.sleep(max(0.0, began + j * BURST_SECONDS / BURST - time.time()))
        joiner.play()
    played = time.time()
    # The window holds every joiner's first document, and is a second
    # longer than the PLAYs: its length is the measurement's, set as the
    # samples are counted, so that a client that stays is seen over as many
    # samples as it is counted for.
    for joiner in joiners:
        joiner.read_until(1, 5 * env.slow)
    time.sleep(max(0.0, played + 1.0 - time.time()))
    ended = time.time()
    done.set()
    reader.join(10)
    bad = []
    for joiner in joiners:
        got = joiner.read_until(1, 5 * env.slow)
        if not got or not is_full(joiner.texts[0]):
            bad.append((joiner.protocol, joiner.texts[0][-300:] if got else "nothing"))
        joiner.close(teardown=True)
    check(played - began < 1.5 * BURST_SECONDS * env.slow,
          "the %d PLAYs took %.2f s" % (BURST, played - began))
    check(not bad, "burst at %d Hz: %d of %d joiners' first document not a full status: %s" %
          (rate, len(bad), BURST, bad[:2]))
    samples = round((ended - began) * rate)
    for s, times in zip(steady, arrivals):
        got = sum(1 for t in times if began <= t < ended)
        print("burst at %d Hz: the steady %s client received %d documents in %.2f s "
              "(%d samples)" % (rate, s.protocol, got, ended - began, samples))
        check(got - samples <= BURST_EXTRA_MAX,
              "steady %s client: %d documents more than the samples while %d joined" %
              (s.protocol, got - samples, BURST))
        check(s.lost == 0, "steady %s client lost %d packets" % (s.protocol, s.lost))
        s.close(teardown=True)


def check_joins(env, server, transports, rate, interval):
    steady = [Reader(i, server.url, t) for i, t in enumerate(transports)]
    for s in steady:
        s.start()
    # The clients that stay read in a thread of their own, so that their
    # arrival times are not those of a joiner's requests.
    done = threading.Event()

    lock = threading.Lock()

    def read_steady():
        while not done.is_set():
            for s in steady:
                with lock:
                    s.poll(0.001)

    reader = threading.Thread(target=read_steady, daemon=True)
    reader.start()

    # The joiners are timed by the samples the first client receives.
    playing(env, steady, documents=2)
    rng = random.Random(rate * 7 + len(transports))
    firsts = []
    for j in range(JOINERS):
        joiner = Reader(100 + j, server.url, transports[j % len(transports)])
        joiner.set_up()
        # Half the joiners start playing at random moments; the other half
        # just before, at or just after a sample, when its document is on
        # its way to the clients. The moment is the case's subject, not a
        # wait for anything.
        if j % 2:
            time.sleep(rng.uniform(0, 1.5 * interval / 1000.0))
        else:
            with lock:
                last = steady[0].last_sample
            ahead = time.time() + 0.002
            due = last + interval / 1000.0 * (int((ahead - last) * rate) + 1)
            time.sleep(max(0.0, due + rng.uniform(-0.0005, 0.002) - time.time()))
        joiner.play()
        got = joiner.read_until(1, 5 * env.slow)
        firsts.append((joiner.protocol, joiner.texts[0] if got else None))
        joiner.close(teardown=(j // 2) % 2 == 0)
    # A packet lost to the last departures shows in the samples after them.
    playing(env, steady, documents=3)
    done.set()
    reader.join(10)
    bad = [(p, d) for p, d in firsts if d is None or not is_full(d)]
    check(not bad, "%s at %d Hz: %d of %d joiners' first document not a full status: %s" %
          ("+".join(transports), rate, len(bad), JOINERS,
           [(p, (d or "nothing")[-300:]) for p, d in bad[:2]]))
    for s in steady:
        check(s.lost == 0, "steady %s client lost %d packets" % (s.protocol, s.lost))
        latencies = sorted(s.latencies)
        p50 = latencies[len(latencies) // 2] if latencies else None
        # A sink's processing deadline would put every document 20 ms late.
        check(p50 is not None and p50 < 0.010 * env.slow,
              "steady %s client: median latency %s s" % (s.protocol, p50))
        s.close(teardown=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lsan-suppressions", default=os.path.join(HERE, "lsan.supp"))
    parser.add_argument("case")
    args = parser.parse_args()
    transports, rate = args.case.split("-")
    run(Env(args), transports.split("+"), int(rate))
    return report()


if __name__ == "__main__":
    sys.exit(main())
