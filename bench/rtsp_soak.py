#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wsptzmd-rtsp under churn for a bounded time: the simulated camera moving
slowly (a change every sample) with a status-cache outage on the way, one
TCP and one UDP client playing throughout, and joiners of both transports
one after the other that take their first document and vanish (TEARDOWN,
or closing the connection). Reports the server's resident memory slope
after warm-up, what stays after the last client, and every joiner's first
document (a full status or not). With --malloc-probe (the soak's small
preload, libwsptzmd-malloc-in-use.so) it reports malloc's bytes in use
beside the resident size: the heap itself, apart from what the allocator
keeps of freed memory.

  rtsp_soak.py --tool PATH [--minutes M] [--warm-up-minutes W] [--malloc-probe LIB]
"""

import argparse
import collections
import os
import random
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "tests", "rtsp"))
from join_test import Reader  # noqa: E402
from rtsp_test import is_full  # noqa: E402


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def in_use_kb(path):
    try:
        with open(path) as f:
            return int(f.read()) / 1024.0
    except (OSError, ValueError):
        return None


def slope_kb_per_hour(samples):
    """Least-squares slope of (seconds, kB) samples, in kB an hour."""
    n = len(samples)
    if n < 2:
        return float("nan")
    mt = sum(t for t, _ in samples) / n
    mr = sum(r for _, r in samples) / n
    var = sum((t - mt) ** 2 for t, _ in samples)
    return 3600 * sum((t - mt) * (r - mr) for t, r in samples) / var if var else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--warm-up-minutes", type=float, default=2)
    parser.add_argument("--malloc-probe", help="the preload that reports malloc's bytes in use")
    args = parser.parse_args()
    seconds = args.minutes * 60
    work = tempfile.mkdtemp(prefix="wsptzmd-soak-rtsp-")
    env = dict(os.environ, GST_REGISTRY=os.path.join(work, "registry.bin"))
    env.pop("GST_PLUGIN_PATH", None)
    probe_file = os.path.join(work, "in-use")
    if args.malloc_probe:
        env["LD_PRELOAD"] = os.path.abspath(args.malloc_probe)
        env["WSPTZMD_MALLOC_IN_USE_FILE"] = probe_file
    # At a hundredth of the camera's speed its three-second move lasts five
    # minutes of wall clock (sampled every 10 ms, a change each time); the
    # outage comes 100 s in and lasts 10 s. Moves repeat with each new
    # stream, which the steady clients keep from ending.
    server = subprocess.Popen([args.tool, "--port", "0", "--speed", "0.01", "--interval", "10",
                               "--fault-outage", "1:0.1"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=env)
    errors = collections.Counter()

    threading.Thread(target=lambda: [errors.update([line.split(":", 1)[-1].strip()[:60]])
                                     for line in server.stderr
                                     if "warning" in line or "error" in line or "fault" in line],
                     daemon=True).start()
    url = server.stdout.readline().strip()
    if not url.startswith("rtsp://"):
        server.kill()
        raise SystemExit("server did not start")
    steady = [Reader(0, url, "tcp"), Reader(1, url, "udp")]
    for s in steady:
        s.start()
    rng = random.Random(1)
    joiners = full_first = 0
    bad = []
    departed = collections.deque()  # (time, udp socket) of sessions that closed
    samples = []
    heap = []  # (seconds, kB in use)
    probe_file += ".%d" % server.pid
    began = time.time()
    next_sample = began
    warm_up = began + args.warm_up_minutes * 60
    while time.time() - began < seconds:
        now = time.time()
        if now >= next_sample:
            samples.append((now - began, rss_kb(server.pid)))
            in_use = in_use_kb(probe_file)
            if in_use is not None:
                heap.append((now - began, in_use))
            next_sample += 10
            # The UDP client sends no RTCP: without a request now and then
            # its session would time out.
            for s in steady:
                s.keep_alive()
        for s in steady:
            s.poll(0.001)
        protocol = rng.choice(("tcp", "udp"))
        joiner = Reader(1000 + joiners, url, protocol)
        try:
            joiner.start()
            # During the outage no document comes: the first is the full
            # status after it.
            got = joiner.read_until(1, 15)
        except (OSError, RuntimeError) as error:
            bad.append((protocol, "session failed: %s" % error))
            continue
        joiners += 1
        if got and is_full(joiner.texts[0]):
            full_first += 1
        else:
            bad.append((protocol, "first document not a full status: %r" %
                        (joiner.texts[0][-200:] if got else "nothing in 15 s")))
        teardown = rng.random() < 0.5
        try:
            joiner.close(teardown)
        except (OSError, RuntimeError) as error:
            bad.append((protocol, "TEARDOWN failed: %s" % error))
        if joiner.udp and not teardown:
            departed.append((time.time(), joiner.udp))
        # A session that ended by closing is sent to until it times out
        # (60 s): its port stays taken that long, so no joiner binds it.
        while departed and departed[0][0] < time.time() - 70:
            departed.popleft()[1].close()
        end = time.time() + rng.uniform(0.05, 0.3)
        while time.time() < end:
            for s in steady:
                s.poll(0.002)
    for s in steady:
        s.close(True)
    # What the server keeps once every client has gone, given two seconds
    # to let go of their sessions.
    time.sleep(2)
    after_all_left = rss_kb(server.pid)
    heap_after_all_left = in_use_kb(probe_file)
    server.terminate()
    server.wait(30)
    measured = [(t, r) for t, r in samples if t >= warm_up - began]
    slope = slope_kb_per_hour(measured)
    print("soak: %.1f minutes, %d joiners (TCP and UDP), %d with a full status first" %
          (args.minutes, joiners, full_first))
    for protocol, what in bad[:5]:
        print("  joiner over %s: %s" % (protocol, what))
    print("steady clients: %s documents, %s packets lost" %
          ([s.documents for s in steady], [s.lost for s in steady]))
    print("resident memory: %d kB at start, %d kB after warm-up, %d kB at the end, "
          "%d kB once every client had left" % (samples[0][1], measured[0][1] if measured else 0,
                                                 samples[-1][1], after_all_left))
    print("resident memory slope after %.1f minutes of warm-up: %.0f kB an hour (goal < 100)" %
          (args.warm_up_minutes, slope))
    if heap:
        measured_heap = [(t, k) for t, k in heap if t >= warm_up - began]
        print("malloc in use: %.0f kB at start, %.0f kB after warm-up, %.0f kB at the end, "
              "%.0f kB once every client had left" %
              (heap[0][1], measured_heap[0][1] if measured_heap else 0, heap[-1][1],
               heap_after_all_left or 0))
        print("malloc in-use slope after %.1f minutes of warm-up: %.1f kB an hour (goal < 20)" %
              (args.warm_up_minutes, slope_kb_per_hour(measured_heap)))
    print("server reports: %s" % dict(errors))
    return 0 if not bad else 1


if __name__ == "__main__":
    sys.exit(main())
