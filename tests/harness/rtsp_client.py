# SPDX-License-Identifier: MIT
"""One raw RTSP 1.0 client with no media framework in between, so that what
a test reads is what the server sent, in the order it sent it, and a
benchmark's client adds next to nothing to the latency it measures.

Connection: one RTSP connection (or a tunnel through HTTP) that sends
requests as given, reads replies and takes interleaved frames as they come.
Session: a connection that plays the metadata track over TCP (interleaved)
or UDP (binding both ports of its pair), joins each document's packets up
to the marker bit and counts, times and keeps what it receives."""

import base64
import random
import re
import select
import socket
import struct
import time

from .documents import utc_seconds

TIMEOUT = 30  # seconds a connection waits for the server


def address_of(url):
    """(host, port, path) of an rtsp:// URL; an IPv6 host without brackets."""
    m = re.match(r"rtsp://(\[[^\]]+\]|[^:/]+):(\d+)(/\S*)?", url)
    return m.group(1).strip("[]"), int(m.group(2)), m.group(3) or "/"


def rtp_payload(data):
    """(sequence number, marker, payload) of an RTP packet, or None if it is
    too short to be one."""
    if len(data) < 12:
        return None
    first, second, seq = struct.unpack("!BBH", data[:4])
    offset = 12 + 4 * (first & 0x0F)
    if first & 0x10:  # header extension
        offset += 4 + 4 * struct.unpack("!H", data[offset + 2:offset + 4])[0]
    return seq, bool(second & 0x80), data[offset:]


def interleaved(channel, payload):
    """An interleaved frame as a client sends it."""
    return b"$" + bytes([channel]) + len(payload).to_bytes(2, "big") + payload


class Reply:
    def __init__(self, head, body):
        lines = head.split("\r\n")
        match = re.match(r"RTSP/1\.0 (\d+)", lines[0])
        self.code = int(match.group(1)) if match else 0
        self.status = lines[0]
        self.head = head
        self.headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            self.headers.setdefault(name.strip().lower(), value.strip())
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def session(self):
        """The session id of a SETUP's reply, without its timeout."""
        return self.header("session").split(";")[0]


class Connection:
    """One raw RTSP connection. Interleaved frames that arrive are handed
    to frame(), which counts them by channel."""

    clock = time.time  # the time of an arrival

    def __init__(self, host, port, timeout=TIMEOUT, source=None, quickack=False):
        self.timeout = timeout
        if source is None:
            self.sock = socket.create_connection((host, port), timeout=timeout)
        else:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sock.bind((source, 0))
            self.sock.settimeout(timeout)
            try:
                self.sock.connect((host, port))
            except OSError:
                self.sock.close()
                raise
        # Acknowledging at once keeps the server's small segments from
        # waiting for a delayed acknowledgement (Nagle), some 40 ms.
        self.quickack = quickack
        self.buffer = b""
        self.cseq = 0
        self.frames = {}
        # Called with a timeout while this connection waits for the server,
        # so that the sessions already playing are read meanwhile.
        self.waiting = None

    @classmethod
    def to(cls, url, **kwargs):
        host, port, _ = address_of(url)
        return cls(host, port, **kwargs)

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def request(self, method, uri, headers=(), body=b""):
        """Sends a request with `headers` as (name, value) pairs; its reply,
        or None if the server closed the connection."""
        self.send_request(method, uri, headers, body)
        return self.reply()

    def send_request(self, method, uri, headers=(), body=b""):
        self.cseq += 1
        text = "%s %s RTSP/1.0\r\nCSeq: %d\r\n" % (method, uri, self.cseq)
        text += "".join("%s: %s\r\n" % h for h in headers)
        if body:
            text += "Content-Length: %d\r\n" % len(body)
        self.send(text.encode() + b"\r\n" + body)

    def expect(self, method, uri, headers=()):
        """request() that must be answered 200: its reply, or RuntimeError."""
        reply = self.request(method, uri, headers)
        if reply is None:
            raise RuntimeError("%s: connection closed" % method)
        if reply.code != 200:
            raise RuntimeError("%s: %s" % (method, reply.status))
        return reply

    def fill(self):
        if self.waiting:
            while not select.select([self.sock], [], [], 0)[0]:
                self.waiting(0.0005)
        if self.quickack:
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buffer += data

    def frame(self, channel, data, arrival):
        self.frames[channel] = self.frames.get(channel, 0) + 1

    def take_frames(self, arrival, skip_messages=False):
        """Hands on the whole frames at the head of the buffer (with
        `skip_messages`, drops whole RTSP messages between them); stops at
        anything incomplete or, without it, at a message."""
        while self.buffer:
            if self.buffer[:1] == b"$":
                if len(self.buffer) < 4:
                    return
                channel, length = struct.unpack("!BH", self.buffer[1:4])
                if len(self.buffer) < 4 + length:
                    return
                data = self.buffer[4:4 + length]
                self.buffer = self.buffer[4 + length:]
                self.frame(channel, data, arrival)
            elif skip_messages:
                end = self.buffer.find(b"\r\n\r\n")
                if end < 0:
                    return
                self.buffer = self.buffer[end + 4:]
            else:
                return

    def reply(self):
        """The next reply, taking the interleaved frames before it; None if
        the server closed the connection."""
        try:
            while True:
                self.take_frames(self.clock())
                if self.buffer[:1] == b"$" or b"\r\n\r\n" not in self.buffer:
                    self.fill()
                    continue
                head, _, rest = self.buffer.partition(b"\r\n\r\n")
                reply = Reply(head.decode(errors="replace"), b"")
                length = int(reply.header("content-length") or 0)
                while len(rest) < length:
                    self.fill()
                    head, _, rest = self.buffer.partition(b"\r\n\r\n")
                reply.body, self.buffer = rest[:length], rest[length:]
                return reply
        except (EOFError, ConnectionError, socket.timeout):
            return None

    def frames_within(self, channel, seconds):
        """Interleaved frames on `channel` received within `seconds`."""
        before = self.frames.get(channel, 0)
        self.sock.settimeout(0.2)
        deadline = time.time() + seconds
        try:
            while time.time() < deadline:
                try:
                    self.fill()
                except socket.timeout:
                    continue
                self.take_frames(self.clock())
        except (EOFError, ConnectionError):
            pass
        finally:
            self.sock.settimeout(self.timeout)
        return self.frames.get(channel, 0) - before

    def close(self):
        self.sock.close()


class Tunnel(Connection):
    """RTSP through HTTP, as a client behind a proxy sends it: the replies
    and the stream come on a GET, the requests go base64 on a POST."""

    def __init__(self, host, port, path, timeout=TIMEOUT):
        super().__init__(host, port, timeout)
        cookie = "c%d" % id(self)
        self.sock.sendall(("GET %s HTTP/1.0\r\nx-sessioncookie: %s\r\n"
                           "Accept: application/x-rtsp-tunnelled\r\n\r\n" %
                           (path, cookie)).encode())
        while b"\r\n\r\n" not in self.buffer:
            self.fill()
        self.buffer = self.buffer.partition(b"\r\n\r\n")[2]
        self.post = socket.create_connection((host, port), timeout=timeout)
        self.post.sendall(("POST %s HTTP/1.0\r\nx-sessioncookie: %s\r\n"
                           "Content-Type: application/x-rtsp-tunnelled\r\n"
                           "Content-Length: 32767\r\n\r\n" % (path, cookie)).encode())

    @classmethod
    def to(cls, url, **kwargs):
        return cls(*address_of(url), **kwargs)

    def send(self, data):
        self.post.sendall(base64.b64encode(data if isinstance(data, bytes) else data.encode()))

    def close(self):
        self.post.close()
        super().close()


def bind_pair(host="127.0.0.1"):
    """Two UDP sockets on an even port P and on P+1, for RTP and RTCP."""
    for _ in range(200):
        rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        port = random.randrange(20000, 60000, 2)
        try:
            rtp.bind((host, port))
            rtcp.bind((host, port + 1))
        except OSError:
            rtp.close()
            rtcp.close()
            continue
        return rtp, rtcp, port
    raise RuntimeError("no free pair of UDP ports")


class Session(Connection):
    """A session of the metadata track, read without blocking once it plays.
    Each document is counted, its size added and its latency (arrival minus
    tt:UtcTime) timed: in `latencies` from `steady_from` on, in
    `join_latencies` before. The first document, which may have waited for
    the session to start, is counted but not timed. With `keep_texts` the
    documents' texts are kept in `texts`."""

    def __init__(self, index, url, protocol, source=None, keep_texts=False, timeout=10):
        super().__init__(*address_of(url)[:2], timeout=timeout, source=source)
        self.index = index
        self.url = url
        self.protocol = protocol
        self.pending = bytearray()
        self.previous_seq = None
        self.lost = 0
        self.documents = 0
        self.bytes = 0
        self.latencies = []
        self.join_latencies = []
        self.steady_from = 0.0  # arrival time from which documents are steady state
        self.texts = [] if keep_texts else None
        self.udp = None
        self.rtcp = None
        self.session = None
        self.base = None

    def start(self):
        self.set_up()
        self.play()

    def set_up(self):
        reply = self.expect("DESCRIBE", self.url, [("Accept", "application/sdp")])
        self.base = reply.header("content-base") or self.url + "/"
        if self.protocol == "tcp":
            transport = "RTP/AVP/TCP;unicast;interleaved=0-1"
        else:
            # Both ports bound, so that no other session's RTCP lands on
            # this one's RTP port.
            self.udp, self.rtcp, port = bind_pair()
            self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            transport = "RTP/AVP;unicast;client_port=%d-%d" % (port, port + 1)
        reply = self.expect("SETUP", self.base + "stream=0", [("Transport", transport)])
        self.session = reply.session()

    def play(self):
        self.expect("PLAY", self.base, [("Session", self.session), ("Range", "npt=now-")])
        self.sock.setblocking(False)
        if self.udp:
            self.udp.setblocking(False)
            self.rtcp.setblocking(False)

    def keep_alive(self):
        """Tells the server the session is in use, as a client that sends no
        RTCP must within the session timeout; the reply is skipped as it
        comes."""
        self.sock.setblocking(True)
        self.send_request("GET_PARAMETER", self.base, [("Session", self.session)])
        self.sock.setblocking(False)

    def frame(self, channel, data, arrival):
        super().frame(channel, data, arrival)
        if channel == 0:
            self.packet(data, arrival)

    def packet(self, data, arrival):
        parts = rtp_payload(data)
        if parts is None:
            return
        seq, marker, payload = parts
        if self.previous_seq is not None:
            self.lost += (seq - self.previous_seq - 1) & 0xFFFF
        self.previous_seq = seq
        self.pending += payload
        if marker:  # the document is complete
            document = bytes(self.pending)
            self.pending.clear()
            self.document(document, arrival)

    def document(self, document, arrival):
        self.documents += 1
        self.bytes += len(document)
        if self.texts is not None:
            self.texts.append(document.decode("utf-8", "replace"))
        sent = utc_seconds(document)
        if self.documents > 1 and sent is not None:
            into = self.latencies if arrival >= self.steady_from else self.join_latencies
            into.append(round(arrival - sent, 6))

    def readable_tcp(self, arrival):
        """What the connection brought, once it plays (RTSP messages from
        the server skipped whole); EOFError once the server closed it."""
        try:
            chunk = self.sock.recv(1 << 16)
        except BlockingIOError:
            return
        if not chunk:
            raise EOFError
        self.buffer += chunk
        self.take_frames(arrival, skip_messages=True)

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
