#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""An RTSP client of the camera's profile stream, on GStreamer's rtspsrc.

Every track of the stream is taken: the PTZ metadata track (whose RTP
packets this client joins into documents, as Debian 12 has no depayloader
for it) and the video track (whose packets are counted). One process runs
any number of sessions, each its own pipeline.

  camera_rtsp.py URL [--sessions N] [--seconds S] [--user U --password P]
                     [--text | --lines]

Prints one JSON object per line on stdout:
  {"session": i, "playing": unix time}     (the server answered PLAY)
  {"session": i, "track": {"media": m, "encoding": e, "ssrc": n, "payload": pt}}
  {"session": i, "document": text, "arrival": unix time}
  {"session": i, "error": text}
  {"session": i, "summary": {"documents": n, "video_packets": n,
                             "sender_reports": [ssrc, ...]}}   (at the end)
With --text only the documents are printed, as they arrive; with --lines
one line each: the time, and the position and move status it carries.
"""

import argparse
import json
import re
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
from gi.repository import GLib, Gst, GstRtp  # noqa: E402


def summary_line(document):
    """A document's PTZ status in one line, digit for digit."""
    pt = re.search(r'<tt:PanTilt x="([^"]*)" y="([^"]*)"', document)
    zoom = re.search(r'<tt:Zoom x="([^"]*)"', document)
    move = re.search(r"<tt:MoveStatus>(.*?)</tt:MoveStatus>", document, re.S)
    pt_status = re.search(r"<tt:PanTilt>(\w+)<", move.group(1)) if move else None
    zoom_status = re.search(r"<tt:Zoom>(\w+)<", move.group(1)) if move else None
    text = ("pan-tilt %s %s" % pt.groups() if pt else "") + ("  zoom %s" % zoom.group(1) if zoom else "")
    if move:
        text += "  %s/%s" % (pt_status.group(1) if pt_status else "-",
                             zoom_status.group(1) if zoom_status else "-")
    return time.strftime("%H:%M:%S", time.gmtime()) + ".%03d" % (time.time() % 1 * 1000) + \
        " track      " + text.strip()


class Output:
    def __init__(self, text, lines=False):
        self.lock = threading.Lock()
        self.text = text or lines
        self.lines = lines

    def document(self, session, document):
        with self.lock:
            if self.lines:
                sys.stdout.write(summary_line(document) + "\n")
            elif self.text:
                sys.stdout.write(document)
            else:
                sys.stdout.write(json.dumps({"session": session, "document": document,
                                             "arrival": time.time()}) + "\n")
            sys.stdout.flush()

    def write(self, record):
        with self.lock:
            if self.text:
                if "error" in record:
                    sys.stderr.write("camera_rtsp: session %d: %s\n" % (record["session"], record["error"]))
                return
            sys.stdout.write(json.dumps(record) + "\n")
            sys.stdout.flush()


class Session:
    def __init__(self, index, args, output, on_end):
        self.index = index
        self.output = output
        self.on_end = on_end
        self.pending = bytearray()
        self.documents = 0
        self.video_packets = 0
        self.ssrcs = []
        self.manager = None
        self.ended = False
        self.pipeline = Gst.Pipeline.new("client%d" % index)
        self.src = Gst.ElementFactory.make("rtspsrc")
        self.src.set_property("location", args.url)
        self.src.set_property("latency", 0)
        Gst.util_set_object_arg(self.src, "protocols", "tcp")
        if args.user is not None:
            self.src.set_property("user-id", args.user)
            self.src.set_property("user-pw", args.password)
        self.src.connect("pad-added", self.on_pad)
        self.src.connect("new-manager", self.on_manager)
        self.pipeline.add(self.src)
        bus = self.pipeline.get_bus()
        bus.add_signal_watch()
        bus.connect("message::error", self.on_error)
        bus.connect("message::state-changed", self.on_state)
        self.playing = False

    def start(self):
        self.pipeline.set_state(Gst.State.PLAYING)

    def on_state(self, bus, message):
        if message.src is not self.pipeline or self.playing:
            return
        _, new, _ = message.parse_state_changed()
        if new == Gst.State.PLAYING:
            self.playing = True
            self.output.write({"session": self.index, "playing": time.time()})

    def on_manager(self, src, manager):
        self.manager = manager

    def on_pad(self, src, pad):
        caps = pad.get_current_caps() or pad.query_caps(None)
        s = caps.get_structure(0)
        media = s.get_string("media")
        ok, ssrc = s.get_uint("ssrc")
        ok_pt, pt = s.get_int("payload")
        self.ssrcs.append(ssrc if ok else None)
        self.output.write({"session": self.index, "track": {
            "media": media, "encoding": s.get_string("encoding-name"),
            "ssrc": ssrc if ok else None, "payload": pt if ok_pt else None}})
        sink = Gst.ElementFactory.make("appsink")
        sink.set_property("sync", False)
        sink.set_property("emit-signals", True)
        sink.connect("new-sample", self.on_metadata if media == "application" else self.on_video)
        self.pipeline.add(sink)
        sink.sync_state_with_parent()
        pad.link(sink.get_static_pad("sink"))

    def on_video(self, sink):
        sink.emit("pull-sample")
        self.video_packets += 1
        return Gst.FlowReturn.OK

    def on_metadata(self, sink):
        buf = sink.emit("pull-sample").get_buffer()
        ok, rtp = GstRtp.RTPBuffer.map(buf, Gst.MapFlags.READ)
        if not ok:
            return Gst.FlowReturn.OK
        marker = rtp.get_marker()
        self.pending += rtp.get_payload().get_data()
        rtp.unmap()
        if marker:
            document = bytes(self.pending).decode("utf-8", "replace")
            self.pending.clear()
            self.documents += 1
            self.output.document(self.index, document)
        return Gst.FlowReturn.OK

    def sender_reports(self):
        """The SSRCs of the server's streams from which an RTCP sender report came."""
        seen = []
        if self.manager is None:
            return seen
        for session_id in range(len(self.ssrcs)):
            session = self.manager.emit("get-internal-session", session_id)
            if session is None:
                continue
            for source in session.get_property("sources"):
                stats = source.get_property("stats")
                if stats.get_value("is-sender") and not stats.get_value("internal") and \
                        stats.get_value("have-sr"):
                    seen.append(stats.get_value("ssrc"))
        return seen

    def on_error(self, bus, message):
        error, _ = message.parse_error()
        self.output.write({"session": self.index, "error": error.message})
        self.stop()

    def stop(self):
        if self.ended:
            return
        self.ended = True
        reports = self.sender_reports()
        self.pipeline.set_state(Gst.State.NULL)
        self.output.write({"session": self.index, "summary": {
            "documents": self.documents, "video_packets": self.video_packets,
            "sender_reports": reports}})
        self.on_end()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--sessions", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--text", action="store_true")
    parser.add_argument("--lines", action="store_true")
    args = parser.parse_args()

    Gst.init(None)
    loop = GLib.MainLoop()
    output = Output(args.text, args.lines)
    running = [args.sessions]

    def ended():
        running[0] -= 1
        if running[0] == 0:
            loop.quit()

    sessions = [Session(i, args, output, ended) for i in range(args.sessions)]
    for s in sessions:
        s.start()

    def finish():
        for s in sessions:
            s.stop()
        loop.quit()
        return False

    GLib.timeout_add(int(args.seconds * 1000), finish)
    # A stop from outside (the test, the demo) ends the sessions cleanly.
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, finish)
    loop.run()


if __name__ == "__main__":
    main()
