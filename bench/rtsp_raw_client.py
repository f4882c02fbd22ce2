#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A lean RTSP client for the benchmark: many sessions of the metadata track
in one thread, with no media framework in between, so that the client adds
next to nothing to the latency it measures and leaves the CPU to the
server. Speaks RTSP 1.0 itself (DESCRIBE, SETUP, PLAY), takes RTP over the
RTSP connection (TCP, interleaved) or over UDP, and joins each document's
packets up to the marker bit.

  rtsp_raw_client.py URL [--protocol tcp|udp] [--sessions N] [--seconds S]

Prints one JSON line per session at the end, as rtsp_client.py --quiet does:
  {"session": i, "summary": {"documents": n, "lost": packets missing,
   "bytes": n, "latencies": [arrival minus tt:UtcTime, seconds, ...],
   "join_latencies": [...]}}
"latencies" are those of the documents that came once every session was
playing (and a second more), "join_latencies" those that came while
sessions were still being set up: the sessions that play are read all the
while, so a join is timed as what it costs them. The first document of a
session, which may have waited for the session to start, is counted but
not timed. Over UDP each session binds both ports it asks for (RTP and
RTCP), so that no other session's RTCP lands on its RTP port.
"""

import argparse
import json
import os
import random
import re
import select
import selectors
import socket
import struct
import sys
import time

# The tests' reader of tt:UtcTime, shared with the test client.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "rtsp"))
from utc_time import utc_seconds  # noqa: E402

class Session:
    def __init__(self, index, url, protocol):
        self.index = index
        self.url = url
        self.protocol = protocol
        m = re.match(r"rtsp://([^:/]+):(\d+)", url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))), timeout=10)
        self.cseq = 0
        self.buffer = b""
        self.pending = bytearray()
        self.previous_seq = None
        self.lost = 0
        self.documents = 0
        self.bytes = 0
        self.latencies = []
        self.join_latencies = []
        self.steady_from = 0.0  # arrival time from which documents are steady state
        self.udp = None
        self.rtcp = None
        # Called with a timeout while this session waits for a reply, so
        # that the sessions already playing are read meanwhile.
        self.waiting = None

    def request(self, method, url, headers=()):
        self.cseq += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, url, self.cseq,
                                                        "".join(h + "\r\n" for h in headers))
        self.sock.sendall(text.encode())
        while True:
            # Packets of a stream that plays may come before the reply.
            while self.buffer[:1] == b"$" and len(self.buffer) >= 4:
                length = struct.unpack("!H", self.buffer[2:4])[0]
                if len(self.buffer) < 4 + length:
                    break
                if self.buffer[1] == 0:
                    self.packet(self.buffer[4:4 + length], time.time())
                self.buffer = self.buffer[4 + length:]
            if self.buffer[:1] != b"$" and b"\r\n\r\n" in self.buffer:
                break
            self.buffer += self.receive()
        head, _, rest = self.buffer.partition(b"\r\n\r\n")
        length = re.search(rb"Content-Length: *(\d+)", head, re.I)
        n = int(length.group(1)) if length else 0
        while len(rest) < n:
            rest += self.receive()
        self.buffer = rest[n:]
        if not head.startswith(b"RTSP/1.0 200"):
            raise RuntimeError("%s: %s" % (method, head.split(b"\r\n")[0].decode()))
        return head.decode(), rest[:n].decode()

    def receive(self):
        """What the server sent next, reading the other sessions while it
        comes."""
        if self.waiting:
            while not select.select([self.sock], [], [], 0)[0]:
                self.waiting(0.0005)
        chunk = self.sock.recv(65536)
        if not chunk:
            raise RuntimeError("connection closed")
        return chunk

    def bind_pair(self):
        """An even port P and P+1, both bound, for RTP and RTCP."""
        for _ in range(200):
            rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            port = random.randrange(20000, 60000, 2)
            try:
                rtp.bind(("127.0.0.1", port))
                rtcp.bind(("127.0.0.1", port + 1))
            except OSError:
                rtp.close()
                rtcp.close()
                continue
            return rtp, rtcp, port
        raise RuntimeError("no free pair of UDP ports")

    def start(self):
        self.set_up()
        self.play()

    def set_up(self):
        head, _ = self.request("DESCRIBE", self.url, ["Accept: application/sdp"])
        base = re.search(r"Content-Base: *(\S+)", head, re.I)
        base = base.group(1) if base else self.url + "/"
        if self.protocol == "tcp":
            transport = "RTP/AVP/TCP;unicast;interleaved=0-1"
        else:
            self.udp, self.rtcp, port = self.bind_pair()
            self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            transport = "RTP/AVP;unicast;client_port=%d-%d" % (port, port + 1)
        head, _ = self.request("SETUP", base + "stream=0", ["Transport: " + transport])
        self.session = re.search(r"Session: *([^;\r\n]+)", head, re.I).group(1)
        self.base = base

    def play(self):
        self.request("PLAY", self.base, ["Session: " + self.session, "Range: npt=now-"])
        self.sock.setblocking(False)
        if self.udp:
            self.udp.setblocking(False)
            self.rtcp.setblocking(False)

    def keep_alive(self):
        """Tells the server the session is in use, as a client that sends no
        RTCP must within the session timeout; the reply is skipped as it
        comes."""
        self.cseq += 1
        text = "GET_PARAMETER %s RTSP/1.0\r\nCSeq: %d\r\nSession: %s\r\n\r\n" % (
            self.base, self.cseq, self.session)
        self.sock.setblocking(True)
        self.sock.sendall(text.encode())
        self.sock.setblocking(False)

    def packet(self, data, arrival):
        if len(data) < 12:
            return
        first, second, seq = struct.unpack("!BBH", data[:4])
        offset = 12 + 4 * (first & 0x0F)
        if first & 0x10:  # header extension
            offset += 4 + 4 * struct.unpack("!H", data[offset + 2:offset + 4])[0]
        if self.previous_seq is not None:
            self.lost += (seq - self.previous_seq - 1) & 0xFFFF
        self.previous_seq = seq
        self.pending += data[offset:]
        if second & 0x80:  # marker: the document is complete
            document = bytes(self.pending)
            self.pending.clear()
            self.documents += 1
            self.bytes += len(document)
            sent = utc_seconds(document)
            if self.documents > 1 and sent is not None:
                into = self.latencies if arrival >= self.steady_from else self.join_latencies
                into.append(round(arrival - sent, 6))

    def readable_tcp(self, arrival):
        try:
            chunk = self.sock.recv(1 << 16)
        except BlockingIOError:
            return
        if not chunk:
            raise EOFError
        self.buffer += chunk
        while True:
            if not self.buffer:
                return
            if self.buffer[:1] == b"$":
                if len(self.buffer) < 4:
                    return
                channel, length = struct.unpack("!BH", self.buffer[1:4])
                if len(self.buffer) < 4 + length:
                    return
                data = self.buffer[4:4 + length]
                self.buffer = self.buffer[4 + length:]
                if channel == 0:
                    self.packet(data, arrival)
            else:  # an RTSP message from the server: skip it whole
                end = self.buffer.find(b"\r\n\r\n")
                if end < 0:
                    return
                self.buffer = self.buffer[end + 4:]

    def readable_udp(self, arrival):
        while True:
            try:
                data = self.udp.recv(65536)
            except BlockingIOError:
                return
            self.packet(data, arrival)

    def readable_rtcp(self, arrival):
        """The server's sender reports: read and left aside."""
        while True:
            try:
                self.rtcp.recv(65536)
            except BlockingIOError:
                return

    def summary(self):
        return {"session": self.index, "summary": {
            "documents": self.documents, "lost": self.lost, "bytes": self.bytes,
            "latencies": self.latencies, "join_latencies": self.join_latencies}}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--protocol", choices=("tcp", "udp"), default="tcp")
    parser.add_argument("--sessions", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=10)
    args, _ = parser.parse_known_args()

    selector = selectors.DefaultSelector()
    sessions = []
    errors = []

    def read(timeout):
        ready = selector.select(timeout=timeout)
        # What select found had arrived by now: one time for all of it, so
        # that the sessions served first do not make the others look late.
        arrival = time.time()
        for key, _ in ready:
            try:
                key.data(arrival)
            except EOFError:
                selector.unregister(key.fileobj)
                errors.append(key.fileobj)

    for i in range(args.sessions):
        s = Session(i, args.url, args.protocol)
        s.waiting = read
        s.start()
        sessions.append(s)
        if s.udp:
            selector.register(s.udp, selectors.EVENT_READ, s.readable_udp)
            selector.register(s.rtcp, selectors.EVENT_READ, s.readable_rtcp)
        selector.register(s.sock, selectors.EVENT_READ, s.readable_tcp)
    # Steady state from a second after the last session started.
    steady = time.time() + 1.0
    for s in sessions:
        s.steady_from = steady
    end = time.time() + args.seconds
    while time.time() < end:
        read(max(0.0, end - time.time()))
    for s in sessions:
        if s.sock in errors:
            print(json.dumps({"session": s.index, "error": "connection closed"}))
        print(json.dumps(s.summary()))
        s.sock.close()
    sys.stdout.flush()


if __name__ == "__main__":
    main()
