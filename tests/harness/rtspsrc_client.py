#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""An RTSP client of the stream on GStreamer's rtspsrc, as players build
theirs.

Every track of the stream is taken: the ONVIF metadata track, whose RTP
packets this client joins into documents itself (rtspsrc ! appsink, then
GstRtp.RTPBuffer; Debian 12 has no depayloader for it): the payloads of
consecutive packets are one document, closed by the packet with the marker
bit; and a video track, whose packets are counted. One process runs any
number of sessions, each its own pipeline, so that many clients cost the
machine little beside the server.

  rtspsrc_client.py URL [--protocol tcp|udp] [--sessions N] [--seconds S]
                    [--user U --password P] [--sdp] [--probation N]
                    [--quiet | --text | --lines]

Prints one JSON object per line on stdout:
  {"session": i, "playing": unix time}     (the server answered PLAY)
  {"session": i, "track": {"media": m, "encoding": e, "ssrc": n, "payload": pt}}
  {"session": i, "document": text, "arrival": unix time, "seq": first RTP
   sequence number, "packets": n, "timestamp": RTP timestamp}
  {"session": i, "sdp": text}                      (with --sdp)
  {"session": i, "error": text}                    (the session failed or ended)
  {"session": i, "summary": {"documents": n, "lost": packets missing,
                             "bytes": n, "video_packets": n,
                             "sender_reports": [ssrc, ...]}}   (at the end)
With --quiet only errors and summaries are printed, with the latencies
(arrival minus the document's tt:UtcTime, in seconds) in the summary.
With --text the documents themselves are printed, one after the other;
with --lines one line each: the time, and the position and move status it
carries. Either way errors go to stderr. SIGTERM ends every session as the
end of --seconds does.
"""

import argparse
import json
import os
import re
import signal
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
gi.require_version("GstSdp", "1.0")
from gi.repository import GLib, Gst, GstRtp, GstSdp  # noqa: E402,F401

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.documents import utc_seconds  # noqa: E402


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
    """Where records go: JSON lines, or (--text, --lines) the documents for
    a person to read, with errors on stderr."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.quiet = args.quiet
        self.text = args.text
        self.lines = args.lines

    def document(self, record):
        with self.lock:
            if self.lines:
                sys.stdout.write(summary_line(record["document"]) + "\n")
            elif self.text:
                sys.stdout.write(record["document"])
            elif not self.quiet:
                sys.stdout.write(json.dumps(record) + "\n")
            sys.stdout.flush()

    def write(self, record):
        with self.lock:
            if self.text or self.lines:
                if "error" in record:
                    sys.stderr.write("rtspsrc_client: session %d: %s\n" %
                                     (record["session"], record["error"]))
                return
            if self.quiet and "error" not in record and "summary" not in record:
                return
            sys.stdout.write(json.dumps(record) + "\n")
            sys.stdout.flush()


class Session:
    def __init__(self, index, args, output, on_end):
        self.index = index
        self.output = output
        self.quiet = args.quiet
        self.on_end = on_end
        self.pending = bytearray()
        self.first_seq = None
        self.packets = 0
        self.previous_seq = None
        self.lost = 0
        self.documents = 0
        self.bytes = 0
        self.latencies = []
        self.video_packets = 0
        self.ssrcs = []
        self.manager = None
        self.playing = False
        self.ended = False

        self.pipeline = Gst.Pipeline.new("client%d" % index)
        self.src = Gst.ElementFactory.make("rtspsrc")
        self.src.set_property("location", args.url)
        # Documents as soon as they arrive: no jitter buffer delay.
        self.src.set_property("latency", 0)
        Gst.util_set_object_arg(self.src, "protocols", args.protocol)
        if args.probation is not None:
            self.src.set_property("probation", args.probation)
        if args.user is not None:
            self.src.set_property("user-id", args.user)
            self.src.set_property("user-pw", args.password)
        if args.sdp:
            self.src.connect("on-sdp", self.on_sdp)
        self.src.connect("pad-added", self.on_pad)
        self.src.connect("new-manager", self.on_manager)
        self.pipeline.add(self.src)
        bus = self.pipeline.get_bus()
        bus.add_signal_watch()
        bus.connect("message::error", self.on_error)
        bus.connect("message::eos", self.on_eos)
        bus.connect("message::state-changed", self.on_state)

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

    def on_sdp(self, src, sdp):
        self.output.write({"session": self.index, "sdp": sdp.as_text()})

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
        seq = rtp.get_seq()
        marker = rtp.get_marker()
        timestamp = rtp.get_timestamp()
        self.pending += rtp.get_payload().get_data()
        rtp.unmap()
        if self.previous_seq is not None:
            self.lost += (seq - self.previous_seq - 1) & 0xFFFF
        self.previous_seq = seq
        if self.first_seq is None:
            self.first_seq = seq
        self.packets += 1
        if marker:
            self.document(bytes(self.pending), time.time(), timestamp)
            self.pending.clear()
            self.first_seq = None
            self.packets = 0
        return Gst.FlowReturn.OK

    def document(self, document, arrival, timestamp):
        self.documents += 1
        self.bytes += len(document)
        if self.quiet:
            sent = utc_seconds(document)
            if sent is not None:
                self.latencies.append(round(arrival - sent, 6))
        self.output.document({"session": self.index,
                              "document": document.decode("utf-8", "replace"),
                              "arrival": arrival, "seq": self.first_seq,
                              "packets": self.packets, "timestamp": timestamp})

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

    def on_eos(self, bus, message):
        self.output.write({"session": self.index, "error": "end of stream"})
        self.stop()

    def stop(self):
        if self.ended:
            return
        self.ended = True
        reports = self.sender_reports()
        self.pipeline.set_state(Gst.State.NULL)
        summary = {"documents": self.documents, "lost": self.lost, "bytes": self.bytes,
                   "video_packets": self.video_packets, "sender_reports": reports}
        if self.quiet:
            summary["latencies"] = self.latencies
        self.output.write({"session": self.index, "summary": summary})
        self.on_end()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--protocol", choices=("tcp", "udp"), default="tcp")
    parser.add_argument("--sessions", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--sdp", action="store_true")
    parser.add_argument("--probation", type=int,
                        help="rtspsrc's RTP source probation (default 2: a new stream's first "
                        "packet is held until a second one follows)")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--text", action="store_true",
                        help="print the documents themselves, as they arrive, and errors on stderr")
    parser.add_argument("--lines", action="store_true",
                        help="print one line per document, and errors on stderr")
    args = parser.parse_args()

    Gst.init(None)
    loop = GLib.MainLoop()
    output = Output(args)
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
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, finish)
    loop.run()


if __name__ == "__main__":
    main()
