#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wsptzmd-camera under load: GetStatus with WS-Security, and the metadata track beside it.

  camera_bench.py --tool PATH --rtsp-client PATH [--seconds S] [--core N]
                  [--only-bomb | --only-slowloris]

Runs the camera on one core (taskset) on 127.0.0.1 with a credentials file
and measures, printing each figure beside its goal (a missed goal does not
fail the run):
  1. authenticated GetStatus answers a second, the camera on one core:
     worker processes on the other cores send as fast as they can, each
     request with a fresh UsernameToken (PasswordDigest, its own nonce);
  2. GetStatus latency p50/p99 with 10 clients at 10 requests a second each
     (100 a second), while an RTSP client takes the stream and the head
     moves: beside it the metadata track's latency (a document's tt:UtcTime
     to its arrival) and its document rate; the camera not pinned;
  3. the camera's resident memory (peak, and at the end), with the video
     track and with --video none, both while a client takes the stream;
  4. the time of one snapshot fetched with HTTP Digest (its challenge
     included), beside the time ffmpeg takes to decode one picture of the
     stream, the still a client takes without a snapshot URI;
  5. one request with an element of 7,300 attributes (64 KiB, no
     credentials) answered alone, then 8 clients sending it in a loop:
     GetSystemDateAndTime latency p50/p99 of a good client at 20 requests
     a second, and the gaps between the RTSP client's documents, each
     beside the same figure without the load, measured in the same run;
  6. slowloris: 64 silent connections from one address (127.0.0.2), and
     then 16 from each of 8 addresses, each reopened as soon as the camera
     closes it, while a good client from 127.0.0.1 sends 300
     GetSystemDateAndTime requests: how many are answered, and how fast.
The load goes to 127.0.0.1 only, is bounded in time, and every process is
ended by its own id.
"""

import argparse
import base64
import hashlib
import json
import multiprocessing
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from harness import utc_seconds  # noqa: E402
from harness import Server  # noqa: E402

USER, PASSWORD = "bench", "bench-password"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
DIGEST = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"
BASE64 = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary"


def get_status_request(host, port, path):
    """One HTTP request of GetStatus with a fresh UsernameToken."""
    nonce = os.urandom(16)
    now = time.time()
    created = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(now)) + ".%03dZ" % (now % 1 * 1000)
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + PASSWORD.encode()).digest()).decode()
    body = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Header>'
        '<wsse:Security xmlns:wsse="%s" xmlns:wsu="%s"><wsse:UsernameToken>'
        '<wsse:Username>%s</wsse:Username><wsse:Password Type="%s">%s</wsse:Password>'
        '<wsse:Nonce EncodingType="%s">%s</wsse:Nonce><wsu:Created>%s</wsu:Created>'
        '</wsse:UsernameToken></wsse:Security></s:Header><s:Body>'
        '<GetStatus xmlns="http://www.onvif.org/ver20/ptz/wsdl"><ProfileToken>Profile1</ProfileToken>'
        '</GetStatus></s:Body></s:Envelope>'
        % (WSSE, WSU, USER, DIGEST, digest, BASE64, base64.b64encode(nonce).decode(), created)).encode()
    head = ("POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, host, port, len(body))).encode()
    return head + body


def call(host, port, path):
    """Sends one GetStatus; True when it was answered with a status."""
    request = get_status_request(host, port, path)
    with socket.create_connection((host, port), timeout=10) as s:
        s.sendall(request)
        chunks = []
        while True:
            data = s.recv(65536)
            if not data:
                break
            chunks.append(data)
    answer = b"".join(chunks)
    return answer.startswith(b"HTTP/1.1 200") and b"PTZStatus" in answer


def flood(args):
    host, port, path, seconds = args
    end = time.monotonic() + seconds
    ok = failed = 0
    while time.monotonic() < end:
        if call(host, port, path):
            ok += 1
        else:
            failed += 1
    return ok, failed


def paced(host, port, path, seconds, rate, out):
    """One client at `rate` requests a second; latencies in seconds."""
    period = 1.0 / rate
    start = time.monotonic()
    n = 0
    while True:
        due = start + n * period
        if due > start + seconds:
            break
        delay = due - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        began = time.monotonic()
        ok = call(host, port, path)
        out.append((time.monotonic() - began) if ok else None)
        n += 1


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


class Camera(Server):
    def __init__(self, tool, core, users, *options):
        command = ([] if core is None else ["taskset", "-c", str(core)]) + \
            [tool, "--http-port", "0", "--rtsp-port", "0", "--credentials", users] + list(options)
        env = dict(os.environ, GST_REGISTRY_FORK="no")
        env.pop("GST_PLUGIN_PATH", None)
        super().__init__(command, env, urls=[r"http://([\d.]+):(\d+)/onvif/device_service",
                                             r"rtsp://\S+"], name="camera", timeout=30)
        self.device_url, self.stream_url = (m.group(0) for m in self.urls)
        self.host, self.port = self.urls[0].group(1), int(self.urls[0].group(2))

    def memory_kib(self):
        return {key: self.status_kb(key) for key in ("VmRSS", "VmHWM")}

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Track:
    """The RTSP client of the stream, its documents' latencies kept."""

    def __init__(self, client, url, seconds):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", client, url, "--user", USER, "--password", PASSWORD,
             "--seconds", str(seconds)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.latencies = []
        self.arrivals = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            record = json.loads(line)
            if "document" in record:
                self.arrivals.append(record["arrival"])
                sent = utc_seconds(record["document"])
                if sent is not None:
                    self.latencies.append(record["arrival"] - sent)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(10)


def move_head(camera, seconds):
    """A continuous move through the services, so that the track sends every sample."""
    nonce = os.urandom(16)
    now = time.time()
    created = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(now)) + ".%03dZ" % (now % 1 * 1000)
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + PASSWORD.encode()).digest()).decode()
    body = (
        '<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Header>'
        '<wsse:Security xmlns:wsse="%s" xmlns:wsu="%s"><wsse:UsernameToken>'
        '<wsse:Username>%s</wsse:Username><wsse:Password Type="%s">%s</wsse:Password>'
        '<wsse:Nonce EncodingType="%s">%s</wsse:Nonce><wsu:Created>%s</wsu:Created>'
        '</wsse:UsernameToken></wsse:Security></s:Header><s:Body>'
        '<ContinuousMove xmlns="http://www.onvif.org/ver20/ptz/wsdl"><ProfileToken>Profile1</ProfileToken>'
        '<Velocity><PanTilt xmlns="http://www.onvif.org/ver10/schema" x="0.1" y="0"/></Velocity>'
        '<Timeout>PT%dS</Timeout></ContinuousMove></s:Body></s:Envelope>'
        % (WSSE, WSU, USER, DIGEST, digest, BASE64, base64.b64encode(nonce).decode(), created,
           max(1, min(600, int(seconds))))).encode()
    head = ("POST /onvif/ptz_service HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/soap+xml\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % (camera.host, camera.port, len(body))).encode()
    with socket.create_connection((camera.host, camera.port), timeout=10) as s:
        s.sendall(head + body)
        answer = s.recv(65536)
    return answer.startswith(b"HTTP/1.1 200")


def snapshot_figures(camera, rounds=50):
    """Seconds for one Digest-authenticated snapshot (p50, p99) and for one ffmpeg decode of the
    stream (median of three), in the same run."""
    import urllib.request
    url = "http://%s:%d/onvif/snapshot" % (camera.host, camera.port)
    passwords = urllib.request.HTTPPasswordMgrWithDefaultRealm()
    passwords.add_password(None, url, USER, PASSWORD)
    opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(passwords))
    stills = []
    for _ in range(rounds):
        began = time.monotonic()
        with opener.open(url, timeout=10) as answer:
            answer.read()
        stills.append(time.monotonic() - began)
    rtsp = camera.stream_url.replace("rtsp://", "rtsp://%s:%s@" % (USER, PASSWORD))
    decodes = []
    for _ in range(3):
        began = time.monotonic()
        subprocess.run(["ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", rtsp, "-frames:v", "1",
                        "-f", "image2", "-y", os.devnull], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        decodes.append(time.monotonic() - began)
    return percentile(stills, 50), percentile(stills, 99), statistics.median(decodes)
def attribute_bomb():
    """One element with 7,300 attributes of three-letter names: 51 KB."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    names = (a + b + c for a in letters for b in letters for c in letters)
    attributes = "".join(' %s=""' % next(names) for _ in range(7300))
    return ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>'
            '<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/device/wsdl"%s/>'
            '</s:Body></s:Envelope>' % attributes).encode()


def plain_request(host, port, body):
    head = ("POST /onvif/device_service HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/soap+xml\r\n"
            "Content-Length: %d\r\nConnection: close\r\n\r\n" % (host, port, len(body))).encode()
    return head + body


def round_trip(host, port, request):
    """(seconds, the answer's status line) of one request."""
    began = time.monotonic()
    with socket.create_connection((host, port), timeout=10) as s:
        s.sendall(request)
        chunks = []
        while True:
            data = s.recv(65536)
            if not data:
                break
            chunks.append(data)
    return time.monotonic() - began, b"".join(chunks).split(b"\r\n", 1)[0]


def bomb_loop(args):
    host, port, seconds = args
    request = plain_request(host, port, attribute_bomb())
    end = time.monotonic() + seconds
    sent = 0
    while time.monotonic() < end:
        round_trip(host, port, request)
        sent += 1
    return sent


GET_TIME = (b'<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>'
            b'<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/device/wsdl"/></s:Body></s:Envelope>')


def good_client(camera, seconds, rate=20):
    """GetSystemDateAndTime latencies (None: not answered) at `rate` a second."""
    request = plain_request(camera.host, camera.port, GET_TIME)
    out = []
    start = time.monotonic()
    for n in range(int(seconds * rate)):
        delay = start + n / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        took, status = round_trip(camera.host, camera.port, request)
        out.append(took if status.startswith(b"HTTP/1.1 200") else None)
    return out


def gaps(arrivals, since, until):
    times = [t for t in arrivals if since <= t <= until]
    return [b - a for a, b in zip(times, times[1:])]


def bomb_phase(args, users):
    """The figures of item 5, with the track taking the stream and the head moving."""
    camera = Camera(args.tool, None, users)
    seconds = max(4.0, args.seconds / 2)
    track = Track(args.rtsp_client, camera.stream_url, 2 * seconds + 8)
    time.sleep(1.5)
    move_head(camera, 2 * seconds + 6)
    time.sleep(0.5)
    bomb = plain_request(camera.host, camera.port, attribute_bomb())
    alone = [round_trip(camera.host, camera.port, bomb) for _ in range(20)]
    statuses = {a[1].decode() for a in alone}
    print("the attribute bomb (7,300 attributes, %d bytes) alone: round trip p50 %.2f ms, max %.2f ms, "
          "answered %s" % (len(bomb), percentile([a[0] for a in alone], 50) * 1e3,
                           max(a[0] for a in alone) * 1e3, ", ".join(sorted(statuses))))
    quiet_from = time.time()
    quiet = good_client(camera, seconds)
    quiet_to = time.time()
    with multiprocessing.Pool(8) as pool:
        bombers = pool.map_async(bomb_loop, [(camera.host, camera.port, seconds + 1)] * 8)
        time.sleep(0.5)
        loaded_from = time.time()
        loaded = good_client(camera, seconds)
        loaded_to = time.time()
        bombs = sum(bombers.get(seconds + 30))
    track.stop()
    camera.stop()
    for what, latencies in (("alone", quiet), ("beside 8 bomb clients", loaded)):
        answered = [x for x in latencies if x is not None]
        p99 = percentile(answered, 99) * 1e3
        print("GetSystemDateAndTime %s: p50 %.2f ms, p99 %.2f ms over %d requests (%d failed)%s"
              % (what, percentile(answered, 50) * 1e3, p99, len(latencies),
                 len(latencies) - len(answered),
                 "  [goal p99 < 5 ms: %s]" % goal(p99 < 5 and len(answered) == len(latencies))
                 if what != "alone" else ""))
    print("the 8 bomb clients sent %d requests (%.0f/s)" % (bombs, bombs / (seconds + 1)))
    quiet_gaps = gaps(track.arrivals, quiet_from, quiet_to)
    loaded_gaps = gaps(track.arrivals, loaded_from, loaded_to)
    q99, l99 = percentile(quiet_gaps, 99) * 1e3, percentile(loaded_gaps, 99) * 1e3
    print("RTSP documents' gaps: without the load p50 %.1f ms, p99 %.1f ms; beside it p50 %.1f ms, "
          "p99 %.1f ms (p99 ratio %.2f)  [goal unchanged, p99 within 1.25x: %s]"
          % (percentile(quiet_gaps, 50) * 1e3, q99, percentile(loaded_gaps, 50) * 1e3, l99,
             l99 / q99 if q99 else float("nan"), goal(bool(loaded_gaps) and l99 <= 1.25 * q99)))


def hold_silent(host, port, address, stop, held):
    """Keeps one silent connection from `address` open, reopening it as soon as it is closed."""
    while not stop.is_set():
        try:
            s = socket.create_connection((host, port), timeout=1, source_address=(address, 0))
        except OSError:
            time.sleep(0.01)
            continue
        held.append(1)
        with s:
            while not stop.is_set():
                try:
                    if not s.recv(4096):
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break


def hold_from(args):
    """The attacker of one address, in a process of its own, so that its threads do not slow
    the good client's: `count` connections held for `seconds`; returns how many it opened."""
    host, port, address, count, seconds = args
    stop = threading.Event()
    opened = []
    threads = [threading.Thread(target=hold_silent, daemon=True,
                                args=(host, port, address, stop, opened)) for _ in range(count)]
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join(5)
    return len(opened)


def slowloris_phase(args, users):
    camera = Camera(args.tool, None, users, "--video", "none")
    request = plain_request(camera.host, camera.port, GET_TIME)
    for what, addresses, per_address in (("64 from one address", ["127.0.0.2"], 64),
                                         ("16 from each of 8 addresses",
                                          ["127.0.0.%d" % i for i in range(2, 10)], 16)):
        pool = multiprocessing.Pool(len(addresses))
        attack = pool.map_async(hold_from, [(camera.host, camera.port, a, per_address, 17)
                                            for a in addresses])
        time.sleep(1)
        latencies = []
        start = time.monotonic()
        for n in range(300):
            delay = start + n / 20 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            try:
                took, status = round_trip(camera.host, camera.port, request)
                latencies.append(took if status.startswith(b"HTTP/1.1 200") else None)
            except OSError:
                latencies.append(None)
        opened = sum(attack.get(60))
        pool.close()
        pool.join()
        answered = [x for x in latencies if x is not None]
        print("slowloris, %s silent connections reopened (%d opened in %.0f s): %d of 300 "
              "GetSystemDateAndTime answered, p50 %.2f ms, p99 %.2f ms  [goal all answered: %s]"
              % (what, opened, time.monotonic() - start, len(answered),
                 percentile(answered, 50) * 1e3, percentile(answered, 99) * 1e3,
                 goal(len(answered) == 300)))
    camera.stop()


def goal(met):
    return "goal met" if met else "GOAL MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--rtsp-client", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--workers", type=int, default=max(1, min(8, os.cpu_count() - 2)))
    parser.add_argument("--only-bomb", action="store_true", help="item 5 alone")
    parser.add_argument("--only-slowloris", action="store_true", help="item 6 alone")
    args = parser.parse_args()

    users = tempfile.NamedTemporaryFile("w", prefix="bench-users-", delete=False)
    users.write("%s:%s\n" % (USER, PASSWORD))
    users.close()
    os.chmod(users.name, 0o600)
    path = "/onvif/ptz_service"
    try:
        if args.only_bomb or args.only_slowloris:
            (bomb_phase if args.only_bomb else slowloris_phase)(args, users.name)
            return
        camera = Camera(args.tool, args.core, users.name)
        print("camera on core %d: %s, %s" % (args.core, camera.device_url, camera.stream_url))

        # 1. Throughput on one core.
        cpu_before = camera.cpu_seconds()
        began = time.monotonic()
        with multiprocessing.Pool(args.workers) as pool:
            results = pool.map(flood, [(camera.host, camera.port, path, args.seconds)] * args.workers)
        took = time.monotonic() - began
        cpu = camera.cpu_seconds() - cpu_before
        ok = sum(r[0] for r in results)
        failed = sum(r[1] for r in results)
        rate = ok / took
        print("authenticated GetStatus: %.0f answers/s on one core (%d workers, %.1f s, camera CPU %.0f%%, "
              "%d refused or failed)  [goal >= 2000/s: %s]"
              % (rate, args.workers, took, 100 * cpu / took, failed, goal(rate >= 2000 and failed == 0)))

        camera.stop()

        # 2. Latency at 100 requests a second from 10 clients, beside the track,
        # with the camera's threads (HTTP, encoder, RTSP) free to use the machine.
        camera = Camera(args.tool, None, users.name)
        track = Track(args.rtsp_client, camera.stream_url, args.seconds + 5)
        time.sleep(1.5)
        move_head(camera, args.seconds + 5)
        time.sleep(0.5)
        latencies = []
        clients = [threading.Thread(target=paced, args=(camera.host, camera.port, path, args.seconds, 10,
                                                        latencies)) for _ in range(10)]
        for c in clients:
            c.start()
        for c in clients:
            c.join()
        track.stop()
        answered = [x for x in latencies if x is not None]
        p50, p99 = percentile(answered, 50) * 1e3, percentile(answered, 99) * 1e3
        print("GetStatus latency, 10 clients x 10/s: p50 %.2f ms, p99 %.2f ms, max %.2f ms over %d requests "
              "(%d failed)  [goal p99 < 2 ms: %s]"
              % (p50, p99, max(answered) * 1e3 if answered else float("nan"), len(latencies),
                 len(latencies) - len(answered), goal(p99 < 2 and len(answered) == len(latencies))))
        docs = track.latencies
        print("metadata track beside it: %d documents in %.0f s (%.1f/s), latency from tt:UtcTime p50 %.2f ms, "
              "p99 %.2f ms" % (len(docs), args.seconds + 3, len(docs) / (args.seconds + 3),
                                percentile(docs, 50) * 1e3, percentile(docs, 99) * 1e3))
        memory = camera.memory_kib()
        camera.stop()
        print("resident memory with video: %.1f MB at the end, peak %.1f MB  [goal < 40 MB: %s]"
              % (memory["VmRSS"] / 1024, memory["VmHWM"] / 1024, goal(memory["VmHWM"] < 40 * 1024)))

        # 3. Memory without video, under the same kind of use.
        camera = Camera(args.tool, args.core, users.name, "--video", "none")
        track = Track(args.rtsp_client, camera.stream_url, 8)
        time.sleep(1.5)
        move_head(camera, 5)
        with multiprocessing.Pool(2) as pool:
            pool.map(flood, [(camera.host, camera.port, path, 3)] * 2)
        time.sleep(2)
        memory = camera.memory_kib()
        track.stop()
        camera.stop()
        print("resident memory without video: %.1f MB at the end, peak %.1f MB  [goal < 25 MB: %s]"
              % (memory["VmRSS"] / 1024, memory["VmHWM"] / 1024, goal(memory["VmHWM"] < 25 * 1024)))

        # 4. A still, against the decode of the stream a client would do without one.
        camera = Camera(args.tool, None, users.name)
        p50, p99, decode = snapshot_figures(camera)
        camera.stop()
        print("snapshot with Digest: p50 %.1f ms, p99 %.1f ms; ffmpeg decode of the stream %.0f ms "
              "(%.0fx the snapshot's p50)  [goal: well under the decode: %s]"
              % (p50 * 1e3, p99 * 1e3, decode * 1e3, decode / p50, goal(p99 * 10 < decode)))

        # 5. The worst request a client without credentials can send.
        bomb_phase(args, users.name)

        # 6. Connections held open and reopened.
        slowloris_phase(args, users.name)
    finally:
        os.unlink(users.name)


if __name__ == "__main__":
    main()
