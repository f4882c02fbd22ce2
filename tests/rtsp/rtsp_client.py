#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""An RTSP client of the ONVIF metadata track, built on GStreamer's rtspsrc.

Debian 12 has no depayloader for the track, so this client reads the RTP
packets itself (rtspsrc ! appsink, then GstRtp.RTPBuffer): the payloads of
consecutive packets are one document, closed by the packet with the marker
bit. One process runs any number of sessions, each its own pipeline, so
that many clients cost the machine little beside the server.

  rtsp_client.py URL [--protocol tcp|udp] [--sessions N] [--seconds S]
                 [--user U --password P] [--sdp] [--probation N] [--quiet | --text]

Prints one JSON object per line on stdout:
  {"session": i, "document": text, "arrival": unix time, "seq": first RTP
   sequence number, "packets": n, "timestamp": RTP timestamp}
  {"session": i, "sdp": text}                      (with --sdp)
  {"session": i, "error": text}                    (the session failed)
  {"session": i, "summary": {"documents": n, "lost": packets missing,
                             "bytes": n}}          (at the end)
With --quiet only errors and summaries are printed, with the latencies
(arrival minus the document's tt:UtcTime, in seconds) in the summary.
With --text the documents themselves are printed, one after the other, and
errors go to stderr.
"""

import argparse
import json
import os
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

class Output:
    def __init__(self, documents_only):
        self.lock = threading.Lock()
        self.documents_only = documents_only

    def text(self, document):
        with self.lock:
            sys.stdout.write(document)
            sys.stdout.flush()

    def write(self, record):
        if self.documents_only:
            if "error" in record:
                sys.stderr.write("rtsp_client: session %d: %s\n" % (record["session"], record["error"]))
            return
        line = json.dumps(record)
        with self.lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()


class Session:
    def __init__(self, index, args, output, on_end):
        self.index = index
        self.output = output
        self.quiet = args.quiet
        self.text = args.text
        self.on_end = on_end
        self.pending = bytearray()
        self.first_seq = None
        self.packets = 0
        self.previous_seq = None
        self.lost = 0
        self.documents = 0
        self.bytes = 0
        self.latencies = []
        self.ended = False

        self.pipeline = Gst.Pipeline.new("client%d" % index)
        src = Gst.ElementFactory.make("rtspsrc")
        src.set_property("location", args.url)
        # Documents as soon as they arrive: no jitter buffer delay.
        src.set_property("latency", 0)
        Gst.util_set_object_arg(src, "protocols", args.protocol)
        if args.probation is not None:
            src.set_property("probation", args.probation)
        if args.user is not None:
            src.set_property("user-id", args.user)
            src.set_property("user-pw", args.password)
        if args.sdp:
            src.connect("on-sdp", self.on_sdp)
        self.sink = Gst.ElementFactory.make("appsink")
        self.sink.set_property("sync", False)
        self.sink.set_property("emit-signals", True)
        self.sink.connect("new-sample", self.on_sample)
        self.pipeline.add(src)
        self.pipeline.add(self.sink)
        src.connect("pad-added", self.on_pad)
        bus = self.pipeline.get_bus()
        bus.add_signal_watch()
        bus.connect("message::error", self.on_error)
        bus.connect("message::eos", self.on_eos)

    def start(self):
        self.pipeline.set_state(Gst.State.PLAYING)

    def on_pad(self, src, pad):
        pad.link(self.sink.get_static_pad("sink"))

    def on_sdp(self, src, sdp):
        self.output.write({"session": self.index, "sdp": sdp.as_text()})

    def on_sample(self, sink):
        sample = sink.emit("pull-sample")
        buf = sample.get_buffer()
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
            arrival = time.time()
            document = bytes(self.pending)
            self.pending.clear()
            self.documents += 1
            self.bytes += len(document)
            if self.text:
                self.output.text(document.decode("utf-8", "replace"))
            elif self.quiet:
                sent = utc_seconds(document)
                if sent is not None:
                    self.latencies.append(round(arrival - sent, 6))
            else:
                self.output.write({"session": self.index, "document": document.decode("utf-8", "replace"),
                                   "arrival": arrival, "seq": self.first_seq, "packets": self.packets,
                                   "timestamp": timestamp})
            self.first_seq = None
            self.packets = 0
        return Gst.FlowReturn.OK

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
        self.pipeline.set_state(Gst.State.NULL)
        summary = {"documents": self.documents, "lost": self.lost, "bytes": self.bytes}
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
    args = parser.parse_args()

    Gst.init(None)
    loop = GLib.MainLoop()
    output = Output(args.text)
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
    loop.run()


if __name__ == "__main__":
    main()
