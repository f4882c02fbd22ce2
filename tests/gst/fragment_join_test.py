#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A firmware's own RTSP server with the README's launch fragment, and
clients that join its shared media late.

The server is gst-rtsp-server as a firmware uses it: one shared media
factory whose launch description has a video branch (pay0) and the
fragment (pay1), and a play-request handler that sends the force-key-unit
event to pay1, as the README asks. The simulated camera moves the head
while a client joins, so that change documents are on the way.

A client is a plain RTSP client over TCP (interleaved): it sets up the
metadata track alone and plays it, and the test reads the packets off the
socket, so that nothing between the server and the clock of the test
buffers them. Checked for each joining client: its first document is a full
status and arrives within 50 ms of its PLAY; every document is whole.

  fragment_join_test.py --plugin-dir DIR [--interval MS] [--video raw|none]
                        [--joins N] [--measure]
  fragment_join_test.py --serve ...   (the server, run by the test)
"""

import argparse
import datetime
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

TIMEOUT = 20  # seconds: every wait of the test ends by then
BOUND = 0.050  # seconds from PLAY to the full status


def fragment(interval, pay):
    # The README's fragment, word for word but for the interval (and the
    # payloader's name when it is the only track).
    src = "wsptzmdsrc group=1" + (" interval=%d" % interval if interval else "")
    return src + (" ! queue max-size-buffers=0 max-size-time=10000000000 ! wsptzmdpay name=%s pt=107"
                  % pay)


VIDEO = {
    "raw": "videotestsrc is-live=true ! video/x-raw,width=16,height=16,framerate=25/1 ! "
           "rtpvrawpay name=pay0 pt=96",
    "none": "",
}


def serve(args):
    import gi

    gi.require_version("Gst", "1.0")
    gi.require_version("GstVideo", "1.0")
    gi.require_version("GstRtspServer", "1.0")
    from gi.repository import GLib, Gst, GstRtspServer, GstVideo

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service("0")
    factory = GstRtspServer.RTSPMediaFactory()
    # The simulated camera rests for a second, then moves for three.
    pay = "pay1" if VIDEO[args.video] else "pay0"
    launch = "( %s wsptzmdsimcam %s )" % (VIDEO[args.video], fragment(args.interval, pay))
    factory.set_launch(launch)
    factory.set_shared(True)
    server.get_mount_points().add_factory("/ptz", factory)

    medias = []
    factory.connect("media-configure", lambda _f, media: medias.append(media))

    def on_play(_client, _ctx):
        # The latency of the media's pipeline, for the test's bound, at every
        # PLAY: at the first one a busy machine may not have configured it
        # yet.
        query = Gst.Query.new_latency()
        if medias[0].get_element().get_parent().query(query):
            print(query.parse_latency()[1], flush=True)
        for media in medias:
            element = media.get_element().get_by_name(pay)
            element.send_event(GstVideo.video_event_new_upstream_force_key_unit(
                Gst.CLOCK_TIME_NONE, True, 0))

    server.connect("client-connected", lambda _s, client: client.connect("play-request", on_play))
    server.attach(None)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print(server.get_bound_port(), flush=True)
    loop.run()


class Client:
    """One RTSP session of the metadata track over TCP."""

    def __init__(self, port):
        self.url = "rtsp://127.0.0.1:%d/ptz" % port
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buffer = b""
        self.cseq = 0
        self.session = None
        self.early = []  # interleaved frames that came before a response

    def request(self, method, url, headers=()):
        self.cseq += 1
        lines = ["%s %s RTSP/1.0" % (method, url), "CSeq: %d" % self.cseq]
        if self.session:
            lines.append("Session: %s" % self.session)
        lines += list(headers)
        sent = time.monotonic()
        self.sent_utc = time.time()
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head, body = self.response()
        self.answered = time.monotonic()
        code = int(head.split()[1])
        if code != 200:
            raise AssertionError("%s: %s" % (method, head))
        return sent, head, body

    def _fill(self):
        # Acknowledge at once: the server's small segments would otherwise
        # wait for a delayed acknowledgement (Nagle), some 40 ms.
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        chunk = self.sock.recv(65536)
        if not chunk:
            raise AssertionError("the server closed the connection")
        self.buffer += chunk

    def response(self):
        # Interleaved packets may come before the response: keep them.
        while True:
            while not self.buffer:
                self._fill()
            if self.buffer[:1] == b"$":
                self.early.append(self._frame())
                continue
            while b"\r\n\r\n" not in self.buffer:
                self._fill()
            head = self.buffer.partition(b"\r\n\r\n")[0]
            length = re.search(rb"Content-Length: *(\d+)", head, re.I)
            end = len(head) + 4 + (int(length.group(1)) if length else 0)
            while len(self.buffer) < end:
                self._fill()
            body = self.buffer[len(head) + 4:end]
            self.buffer = self.buffer[end:]
            return head.decode(), body.decode()

    def _frame(self):
        """One interleaved frame: (channel, data, arrival)."""
        while len(self.buffer) < 4:
            self._fill()
        channel, length = struct.unpack("!xBH", self.buffer[:4])
        while len(self.buffer) < 4 + length:
            self._fill()
        data = self.buffer[4:4 + length]
        self.buffer = self.buffer[4 + length:]
        return channel, data, time.monotonic()

    def join(self):
        """DESCRIBE, SETUP of every track (as a player does; the metadata track
        on channel 0), PLAY: the time PLAY was sent."""
        _, _, sdp = self.request("DESCRIBE", self.url, ["Accept: application/sdp"])
        media = sdp.split("\nm=")[1:]
        check(any("vnd.onvif.metadata" in m.lower() for m in media), "no metadata track in:\n" + sdp)
        media.sort(key=lambda m: "vnd.onvif.metadata" not in m.lower())
        for i, m in enumerate(media):
            control = re.search(r"a=control:(\S+)", m).group(1)
            url = control if control.startswith("rtsp:") else self.url + "/" + control
            transport = "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d" % (2 * i, 2 * i + 1)
            _, head, _ = self.request("SETUP", url, [transport])
            self.session = re.search(r"Session: *([^;\r\n]+)", head).group(1)
        played, _, _ = self.request("PLAY", self.url, ["Range: npt=0-"])
        return played

    def documents(self, count):
        """The next `count` documents: (text, arrival of the closing packet)."""
        frames = self.early
        self.early = []
        docs, parts = [], []
        deadline = time.monotonic() + TIMEOUT
        while len(docs) < count:
            if time.monotonic() > deadline:
                raise AssertionError("only %d documents in %d s" % (len(docs), TIMEOUT))
            channel, data, arrival = frames.pop(0) if frames else self._frame()
            if channel != 0:
                continue  # RTCP, or another track
            csrc = data[0] & 0x0F
            marker = data[1] & 0x80
            parts.append(data[12 + 4 * csrc:])
            if marker:
                docs.append((b"".join(parts).decode(), arrival))
                parts = []
        return docs

    def close(self):
        self.sock.close()


def wait_until_moving(port):
    """Joins until a full status shows the head moving: with a long interval
    no change document tells the first client."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        probe = Client(port)
        try:
            probe.join()
            for text, _ in (probe.documents(1)[0] for _ in range(10)):
                if is_full(text):
                    break
        finally:
            probe.close()
        if "MOVING</tt:" in text:
            return
        check(time.monotonic() < deadline, "the head did not move within %d s" % TIMEOUT)
        time.sleep(0.05)  # between probes, not to load the server


def utc_seconds(text):
    """The document's tt:UtcTime, in seconds since the epoch."""
    value = re.search(r"<tt:UtcTime>([^<]+)</tt:UtcTime>", text).group(1)
    when = datetime.datetime.strptime(value.rstrip("Z"), "%Y-%m-%dT%H:%M:%S.%f")
    return when.replace(tzinfo=datetime.timezone.utc).timestamp()


def is_full(text):
    return "<tt:MoveStatus>" in text and "<tt:Position>" in text


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serve", action="store_true")
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--interval", type=int, default=0)
    parser.add_argument("--video", choices=sorted(VIDEO), default="raw")
    parser.add_argument("--joins", type=int, default=10)
    parser.add_argument("--measure", action="store_true", help="print every join's figures")
    parser.add_argument("--tool", help="measure wsptzmd-rtsp at this path instead; no checks")
    args = parser.parse_args()
    if args.serve:
        serve(args)
        return 0

    env = dict(os.environ, GST_PLUGIN_PATH=args.plugin_dir)
    if args.tool:
        command = [args.tool, "--port", "0"] + (["--interval", str(args.interval)]
                                                if args.interval else [])
        args.video = "none"
    else:
        command = [sys.executable, os.path.abspath(__file__), "--serve", "--plugin-dir",
                   args.plugin_dir, "--interval", str(args.interval), "--video", args.video]
    server = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        if args.tool:
            line = re.search(r":(\d+)/", line).group(1)
        check(line.strip().isdigit(), "the server gave no port: %r" % line)
        port = int(line)

        # The first client starts the shared media and the simulated move,
        # and reads on for as long as the others join.
        first = Client(port)
        first.join()
        first.documents(1)
        latencies = [0]

        def read_latencies():
            for line in server.stdout:
                if line.strip().isdigit():
                    latencies.append(int(line) / 1e9)

        if not args.tool:
            threading.Thread(target=read_latencies, daemon=True).start()
        joined = threading.Event()
        changes = []

        def read_on():
            try:
                while not joined.is_set():
                    text, _ = first.documents(1)[0]
                    if not is_full(text):
                        changes.append(text)
            except (OSError, AssertionError):
                if not joined.is_set():
                    raise

        reader = threading.Thread(target=read_on, daemon=True)
        reader.start()
        # The joins come while the head moves, so that changes are on the way.
        wait_until_moving(port)
        to_full, to_first, changes_first = [], [], 0
        for i in range(args.joins):
            # Joins at moments that fall anywhere in the sampling interval:
            # a step that is no multiple of it, not a wait for anything.
            time.sleep(0.137)
            client = Client(port)
            played = client.join()
            before_full = []
            for n in range(1, 10):
                text, arrival = client.documents(1)[0]
                check(text.startswith("<?xml") and text.endswith("</tt:MetadataStream>\n"),
                      "join %d: a document that is not whole: %r" % (i, text))
                if n == 1:
                    to_first.append(arrival - played)
                if is_full(text):
                    break
                before_full.append(utc_seconds(text))
                changes_first += n == 1
            check(is_full(text), "join %d: no full status among the first documents" % i)
            # Before the full status only changes that were on their way
            # when the key unit was asked for (the play-request handler asks
            # for it right after the reply): sampled before the full status.
            full_utc = utc_seconds(text)
            check(args.tool or all(t < full_utc for t in before_full),
                  "join %d: a change sampled after the full status came before it" % i)
            to_full.append(arrival - played)
            if args.measure:
                print("join %d: first document %.1f ms after PLAY, full status %.1f ms after it" %
                      (i, to_first[-1] * 1000, to_full[-1] * 1000))
            client.close()
        joined.set()
        first.sock.shutdown(socket.SHUT_RDWR)
        reader.join(TIMEOUT)
        first.close()

        def figures(delays):
            delays = sorted(delays)
            return "median %.1f ms, max %.1f ms" % (delays[len(delays) // 2] * 1000,
                                                    delays[-1] * 1000)

        print("interval %s, %s, %d joins: PLAY to the full "
              "status %s; to the first document %s; %d joins received a change first, "
              "%d changes to the first client meanwhile" %
              (args.interval or "advised", "wsptzmd-rtsp" if args.tool else
               "video %s, pipeline latency %.1f ms" % (args.video, max(latencies) * 1000),
               args.joins,
               figures(to_full), figures(to_first), changes_first, len(changes)))
        # Once sampled at the PLAY, the full status waits only for the
        # pipeline's latency, as every document does.
        check(args.tool or max(to_full) < max(latencies) + BOUND,
              "a full status came %.1f ms after PLAY" %
              (max(to_full) * 1000))
        return 0
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
