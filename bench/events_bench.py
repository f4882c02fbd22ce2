#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wsptzmd-camera's events service under load: 16 pull-point subscriptions
(the most it takes); one pulls one message at a time while the control
channel raises and clears the motion alarm, the others only queue. Prints
the time from each command to the pull's answer carrying its message
(p50, p99, max) and the resident memory before the subscriptions and with
every queue full, beside the goals. A missed goal does not fail the script.

  events_bench.py --tool PATH [--toggles N]
"""
import argparse
import re
import socket
import subprocess
import sys
import threading
import time

TEV = 'xmlns="http://www.onvif.org/ver10/events/wsdl"'
ENVELOPE = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>%s'
            '</s:Body></s:Envelope>')


def post(port, path, inner):
    body = (ENVELOPE % inner).encode()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml"
                  b"\r\nContent-Length: %d\r\n\r\n%s" % (path.encode(), len(body), body))
        out = b""
        while True:
            data = s.recv(65536)
            if not data:
                return out.decode()
            out += data


def pull(port, path, timeout="PT10S", limit=1):
    return post(port, path, "<PullMessages %s><Timeout>%s</Timeout><MessageLimit>%d</MessageLimit>"
                "</PullMessages>" % (TEV, timeout, limit))


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--toggles", type=int, default=200)
    args = parser.parse_args()
    camera = subprocess.Popen([args.tool, "--http-port", "0", "--rtsp-port", "0", "--video", "none",
                               "--control", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, bufsize=1)
    try:
        url = camera.stdout.readline().strip()
        camera.stdout.readline()  # the stream's URL
        port = int(url.split(":")[2].split("/")[0])

        def rss_kib():
            status = open("/proc/%d/status" % camera.pid).read()
            return int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
        before = rss_kib()
        paths = []
        for _ in range(16):
            answer = post(port, "/onvif/events_service",
                          "<CreatePullPointSubscription %s><InitialTerminationTime>PT10M"
                          "</InitialTerminationTime></CreatePullPointSubscription>" % TEV)
            paths.append(re.search(r"/onvif/subscription/\d+", answer).group(0))
        pull(port, paths[0], "PT0S", 100)  # the state each one starts with
        latencies = []
        for i in range(args.toggles):
            result = {}
            waiter = threading.Thread(target=lambda: result.update(
                answer=pull(port, paths[0]), at=time.monotonic()))
            waiter.start()
            time.sleep(0.02)  # the pull is held
            sent = time.monotonic()
            camera.stdin.write('{"command":"motion","active":%s}\n' % ("true" if i % 2 == 0 else "false"))
            camera.stdout.readline()  # the acknowledgement
            waiter.join(30)
            if "NotificationMessage" in result.get("answer", ""):
                latencies.append((result["at"] - sent) * 1000)
        full = rss_kib()
    finally:
        camera.stdin.close()
        camera.terminate()
        camera.wait(10)
    print("event to pull answer over %d held pulls: p50 %.2f ms, p99 %.2f ms, max %.2f ms"
          " (goal p99 < 50 ms: %s)" % (len(latencies), percentile(latencies, 0.5),
                                       percentile(latencies, 0.99), max(latencies),
                                       "met" if percentile(latencies, 0.99) < 50 else "missed"))
    print("resident memory: %d kB, with 16 subscriptions and 15 full queues (100 messages each) "
          "%d kB: +%d kB (goal < 2 MB: %s)" % (before, full, full - before,
                                               "met" if full - before < 2048 else "missed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
