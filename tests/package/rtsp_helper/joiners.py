#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Clients of a firmware's own server built on the installed helper.

  joiners.py --state FILE -- SERVER [ARGS...]

Starts SERVER (which prints its port), with a launch description of the
installed plugin's elements that samples a state whose pan reads NaN at
50 Hz, so that every sample is a change document. Checks: the SDP names
the track as ONVIF writes it; a TCP and a UDP client play throughout;
joiners of both transports come at random moments, and each one's first
document is a full status; the clients that stay lose no packet. The
clients speak RTSP and RTP themselves (the harness's raw client), so that
what a joiner receives first is what the server sent first.
"""

import argparse
import os
import random
import re
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "rtsp"))
from harness import Server, check, report, wait_for  # noqa: E402
from harness.rtsp_client import Session  # noqa: E402
from join_test import Reader  # noqa: E402
from rtsp_test import is_full  # noqa: E402

INTERVAL_MS = 20
JOINERS = 16
TIMEOUT = 20  # seconds: every wait ends by then
LAUNCH = ("( wsptzmdsimcam state=%s wsptzmdsrc name=src interval=%d ! "
          "wsptzmdpay name=pay0 pt=96 )")

def described(url):
    session = Session(0, url, "tcp")
    try:
        return session.expect("DESCRIBE", url, [("Accept", "application/sdp")]).body.decode()
    finally:
        session.close()


def run(url):
    sdp = described(url)
    check(re.search(r"^a=rtpmap:96 vnd\.onvif\.metadata/90000\r?$", sdp, re.M),
          "the SDP does not name the track as ONVIF writes it:\n" + sdp)

    steady = [Reader(0, url, "tcp"), Reader(1, url, "udp")]
    for s in steady:
        s.start()
    lock = threading.Lock()
    done = threading.Event()

    def read_steady():
        while not done.is_set():
            for s in steady:
                with lock:
                    s.poll(0.001)

    reader = threading.Thread(target=read_steady, daemon=True)
    reader.start()
    # The joiners come while the clients that stay are playing.
    wait_for(lambda: all(s.documents for s in steady), TIMEOUT, "documents to the clients that stay")
    rng = random.Random(7)
    firsts = []
    for j in range(JOINERS):
        joiner = Reader(100 + j, url, ("tcp", "udp")[j % 2])
        joiner.set_up()
        time.sleep(rng.uniform(0, 1.5 * INTERVAL_MS / 1000.0))  # a random moment: the case
        joiner.play()
        got = joiner.read_until(1, TIMEOUT)
        firsts.append((joiner.protocol, joiner.texts[0] if got else None))
        joiner.close(teardown=j % 2 == 0)
    done.set()
    reader.join(TIMEOUT)
    bad = [(p, (d or "nothing")[-300:]) for p, d in firsts if d is None or not is_full(d)]
    check(not bad, "%d of %d joiners' first document not a full status: %s" %
          (len(bad), JOINERS, bad[:2]))
    for s in steady:
        check(s.texts and is_full(s.texts[0]),
              "the steady %s client's first document is not a full status" % s.protocol)
        check(len(s.texts) > 10, "the steady %s client received %d documents" %
              (s.protocol, len(s.texts)))
        check(s.lost == 0, "the steady %s client lost %d packets" % (s.protocol, s.lost))
        s.close(teardown=True)
    print("%d joiners over TCP and UDP; the steady clients "
          "received %s documents" % (JOINERS, " and ".join(str(len(s.texts)) for s in steady)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("server", nargs="+")
    args = parser.parse_args()
    launch = LAUNCH % (args.state, INTERVAL_MS)
    server = Server(args.server + [launch], urls=[r"\d+"], timeout=TIMEOUT)
    try:
        run("rtsp://127.0.0.1:%d/ptz" % int(server.urls[0].group(0)))
    finally:
        status, _, _ = server.stop()
        check(status == 0, "the server ended with status %d" % status)
    return report()


if __name__ == "__main__":
    sys.exit(main())
