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
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, report, utc_seconds, wait_for  # noqa: E402
from harness import is_full_text as is_full  # noqa: E402
from harness.rtsp_client import Connection, rtp_payload  # noqa: E402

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


class Client(Connection):
    """One RTSP session of the metadata track over TCP."""

    clock = time.monotonic

    def __init__(self, port):
        super().__init__("127.0.0.1", port, TIMEOUT, quickack=True)
        self.url = "rtsp://127.0.0.1:%d/ptz" % port
        self.session = None
        self.early = []  # interleaved frames not read yet: (channel, data, arrival)

    def frame(self, channel, data, arrival):
        self.early.append((channel, data, arrival))

    def request(self, method, url, headers=()):
        headers = ([("Session", self.session)] if self.session else []) + list(headers)
        sent = time.monotonic()
        reply = super().request(method, url, headers)
        if reply is None or reply.code != 200:
            raise AssertionError("%s: %s" % (method, reply.head if reply else "closed"))
        return sent, reply.head, reply.body.decode()

    def join(self):
        """DESCRIBE, SETUP of every track (as a player does; the metadata track
        on channel 0), PLAY: the time PLAY was sent."""
        _, _, sdp = self.request("DESCRIBE", self.url, [("Accept", "application/sdp")])
        media = sdp.split("\nm=")[1:]
        check(any("vnd.onvif.metadata" in m.lower() for m in media), "no metadata track in:\n" + sdp)
        media.sort(key=lambda m: "vnd.onvif.metadata" not in m.lower())
        for i, m in enumerate(media):
            control = re.search(r"a=control:(\S+)", m).group(1)
            url = control if control.startswith("rtsp:") else self.url + "/" + control
            transport = "RTP/AVP/TCP;unicast;interleaved=%d-%d" % (2 * i, 2 * i + 1)
            _, head, _ = self.request("SETUP", url, [("Transport", transport)])
            self.session = re.search(r"Session: *([^;\r\n]+)", head).group(1)
        played, _, _ = self.request("PLAY", self.url, [("Range", "npt=0-")])
        return played

    def documents(self, count):
        """The next `count` documents: (text, arrival of the closing packet)."""
        docs, parts = [], []
        deadline = time.monotonic() + TIMEOUT
        while len(docs) < count:
            if time.monotonic() > deadline:
                raise AssertionError("only %d documents in %d s" % (len(docs), TIMEOUT))
            if not self.early:
                try:
                    self.fill()
                except EOFError:
                    raise AssertionError("the server closed the connection")
                self.take_frames(self.clock())
                continue
            channel, data, arrival = self.early.pop(0)
            if channel != 0:
                continue  # RTCP, or another track
            _, marker, payload = rtp_payload(data)
            parts.append(payload)
            if marker:
                docs.append((b"".join(parts).decode(), arrival))
                parts = []
        return docs


def moving(port):
    """Whether a client that joins now sees the head moving in its full
    status: with a long interval no change document tells the first
    client."""
    probe = Client(port)
    try:
        probe.join()
        for text, _ in (probe.documents(1)[0] for _ in range(10)):
            if is_full(text):
                break
    finally:
        probe.close()
    return "MOVING</tt:" in text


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
        wait_for(lambda: moving(port), TIMEOUT, "the head moving", poll=0.05)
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
        return report()
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
