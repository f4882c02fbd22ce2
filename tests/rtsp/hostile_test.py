#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wsptzmd-rtsp, or the RTSP side of wsptzmd-camera with --camera,
against a hostile client on the same machine: raw RTSP over 127.0.0.1,
with and without --credentials.

Each group of cases is one CTest test:
  hostile_test.py --tool PATH --work-dir DIR [--camera] [--emulator CMDLINE] GROUP

Every server listens on 127.0.0.1 with --port 0 and is ended by its own
process id. The resident size of the server is printed before and after
each attack ("rss KIND: before -> after kB"), so that a run shows what an
attack costs; the checks are on the replies and on what the attacked
session still receives.
"""

import argparse
import base64
import hashlib
import os
import re
import resource
import socket
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import harness  # noqa: E402
from harness import Env, check, report, wait_for  # noqa: E402
from harness import rtsp_client  # noqa: E402
from harness.rtsp_client import interleaved  # noqa: E402

TIMEOUT = 30  # seconds; bounds every wait
PASSWORD = "s3cret-Pw"
URL = r"rtsp://(127\.0\.0\.1|\[::1\]):(\d+)(/\S*)"
SERVICES_URL = r"http://\S+"
ENV = None  # the run's Env


class Server(harness.Server):
    def __init__(self, args, *options, debug=None, files=None):
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))) \
            if files else None
        popen = {}
        if args.camera:
            # The camera's RTSP side without its video, whose encoder would
            # load the machine thirteen times over (a client of one track
            # beside the video is camera.tracks). Its head pans slowly, as
            # the simulated camera of wsptzmd-rtsp moves, so that documents
            # keep coming.
            command = ENV.command(args.tool, "--http-port", "0", "--rtsp-port", "0",
                                  "--interval", "50", "--no-discovery", "--control", "-",
                                  "--video", "none", *options)
            urls, self.stream, self.prefix = [SERVICES_URL, URL], "/stream=0", "wsptzmd-camera: "
            popen["stdin"] = subprocess.PIPE
        else:
            command = ENV.command(args.tool, "--port", "0", "--interval", "50", *options)
            urls, self.stream, self.prefix = [URL], "/stream=0", "wsptzmd-rtsp: "
        super().__init__(command, ENV.program_env(debug), urls=urls, timeout=TIMEOUT,
                         preexec_fn=limit, **popen)
        if args.camera:
            self.process.stdin.write('{"command":"joystick","pan":0.02}\n')
            self.process.stdin.flush()
        match = self.urls[-1]
        self.url, self.port, self.path = match.group(0), int(match.group(2)), match.group(3)
        self.host = match.group(1).strip("[]")

    def wait_for(self, pattern, number=1):
        return self.wait_for_line(pattern, TIMEOUT, number=number) is not None

    def stop(self):
        code, _, _ = super().stop()
        check(code == 0, "server exit %d; stderr:\n%s" % (code, self.stderr()))
        check("ERROR: AddressSanitizer" not in self.stderr() and
              "LeakSanitizer" not in self.stderr(), "sanitizer report:\n" + self.stderr())
        return code


def Connection(server):
    return rtsp_client.Connection(server.host, server.port, TIMEOUT)


def Tunnel(server):
    return rtsp_client.Tunnel(server.host, server.port, server.path, TIMEOUT)


def digest_header(challenge, user, password, method, uri, realm=None):
    fields = dict(re.findall(r'(\w+)="([^"]*)"', challenge))
    realm = fields["realm"] if realm is None else realm
    ha1 = hashlib.md5(("%s:%s:%s" % (user, realm, password)).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, uri)).encode()).hexdigest()
    response = hashlib.md5(("%s:%s:%s" % (ha1, fields["nonce"], ha2)).encode()).hexdigest()
    return ("Authorization", 'Digest username="%s", realm="%s", nonce="%s", uri="%s", '
            'response="%s"' % (user, realm, fields["nonce"], uri, response))


class Viewer:
    """A client that plays the stream over TCP on a connection of its own,
    authenticated as `user` if given."""

    def __init__(self, server, user=None, channels="0-1", connection=None):
        self.server, self.user = server, user
        self.conn = (connection or Connection)(server)
        self.challenge = None
        describe = self.call("DESCRIBE", server.url, [("Accept", "application/sdp")])
        check(describe and describe.code == 200, "viewer DESCRIBE: %s" % (describe and describe.status))
        setup = self.call("SETUP", server.url + server.stream,
                          [("Transport", "RTP/AVP/TCP;unicast;interleaved=" + channels)])
        check(setup and setup.code == 200, "viewer SETUP: %s" % (setup and setup.status))
        self.session = setup.header("session").split(";")[0] if setup else ""
        play = self.call("PLAY", server.url, [("Session", self.session)])
        check(play and play.code == 200, "viewer PLAY: %s" % (play and play.status))

    def call(self, method, uri, headers=()):
        headers = list(headers)
        if self.user:
            if not self.challenge:
                reply = self.conn.request(method, uri, headers)
                if not reply or reply.code != 401:
                    return reply
                self.challenge = reply.header("www-authenticate")
            headers.append(digest_header(self.challenge, self.user, PASSWORD, method, uri))
        return self.conn.request(method, uri, headers)

    def playing(self):
        return self.conn.frames_within(0, 1.0) > 0


def credentials_file(args):
    path = os.path.join(args.work_dir, "users")
    with open(path, "w") as f:
        f.write("viewer:%s\nother:%s\n" % (PASSWORD, PASSWORD))
    os.chmod(path, 0o600)
    return path


def rss_line(kind, before, after):
    print("rss %s: %d -> %d kB" % (kind, before, after), flush=True)


def rss_bounded(grown_kb, bound_kb, label):
    """Under AddressSanitizer freed blocks wait in its quarantine, and
    ThreadSanitizer keeps shadow and history of its own, so the resident
    size is reported there but bounds only an ordinary build."""
    if "ASAN_OPTIONS" not in os.environ and "TSAN_OPTIONS" not in os.environ:
        check(grown_kb < bound_kb, "%s: resident size grew by %d kB" % (label, grown_kb))


def own_session_alive(server, viewer, label):
    """The attacked viewer's session still answers on its own connection
    and its stream was not stopped."""
    reply = viewer.call("GET_PARAMETER", server.url, [("Session", viewer.session)])
    check(reply is not None and reply.code == 200,
          "%s: the viewer's own session then answers %s" % (label, reply and reply.status))
    check(server.count(r"stream stopped") == 0, "%s: the stream stopped; stderr ends:\n%s" %
          (label, "\n".join(server.stderr().splitlines()[-30:])))


# Requests that name another client's session, from a connection of their
# own: (method, path after the mount, extra headers); STREAM: the path of
# the metadata stream.
FOREIGN_REQUESTS = [
    ("TEARDOWN", "", []),
    ("PAUSE", "", []),
    ("PLAY", "", []),
    ("GET_PARAMETER", "", []),
    ("SET_PARAMETER", "", [("Content-Type", "text/parameters")]),
    ("OPTIONS", "", []),
    ("DESCRIBE", "", [("Accept", "application/sdp")]),
    ("SETUP", "STREAM", [("Transport", "RTP/AVP/TCP;unicast;interleaved=2-3")]),
]


def group_session_flood(args):
    """SETUP after SETUP without a session on one connection: it holds at
    most 16 sessions (then 453), memory stays flat, and once it tears one
    down it may make another."""
    server = Server(args)
    conn = Connection(server)
    setup = lambda: conn.request("SETUP", server.url + server.stream, [
        ("Transport", "RTP/AVP;unicast;client_port=40000-40001")])
    # The first sessions start the stream; what the flood costs is
    # measured from there.
    codes = [getattr(setup(), "code", None) for _ in range(16)]
    before = server.rss_kb()
    codes += [getattr(setup(), "code", None) for _ in range(2000)]
    after = server.rss_kb()
    rss_line("2,000 SETUPs past 16 sessions on one connection", before, after)
    check(codes[:16] == [200] * 16 and set(codes[16:]) == {453},
          "SETUP codes: %s" % sorted(set(codes)))
    rss_bounded(after - before, 4 * 1024, "SETUP flood")
    last = setup()
    conn.close()
    conn = Connection(server)
    first = setup()
    session = first.header("session").split(";")[0] if first else ""
    for _ in range(15):
        setup()
    check(setup().code == 453, "the 17th SETUP is not refused")
    teardown = conn.request("TEARDOWN", server.url, [("Session", session)])
    check(teardown is not None and teardown.code == 200, "TEARDOWN: %s" % (teardown and teardown.status))
    again = setup()
    check(again is not None and again.code == 200,
          "after a TEARDOWN, SETUP answers %s" % (again and again.status))
    check(last is not None and last.code == 453, "a refused SETUP: %s" % (last and last.status))
    conn.close()
    server.stop()


def group_sessions(args):
    """A session is used only on its own connection or by its own user:
    the refused request is answered 454 (401 without credentials when the
    server has users), and neither it nor the close of its connection
    touches the session."""
    for mode in ("open", "credentials"):
        options = ["--credentials", credentials_file(args)] if mode == "credentials" else []
        server = Server(args, *options)
        viewer = Viewer(server, "viewer" if options else None)
        attackers = [(None, 401 if options else 454)]
        if options:
            attackers.append(("other", 454))
        for method, suffix, headers in FOREIGN_REQUESTS:
            for user, wanted in attackers:
                label = "%s: %s naming another's session as %s" % (mode, method, user or "nobody")
                attacker = Viewer.__new__(Viewer)
                attacker.server, attacker.user, attacker.challenge = server, user, None
                attacker.conn = Connection(server)
                reply = attacker.call(method, server.url + suffix.replace("STREAM", server.stream),
                                      headers + [("Session", viewer.session)])
                check(reply is not None and reply.code == wanted,
                      "%s: %s, not %d" % (label, reply and reply.status, wanted))
                attacker.conn.close()
                own_session_alive(server, viewer, label)
        if options:
            # The same user on another connection may end its own session.
            again = Viewer.__new__(Viewer)
            again.server, again.user, again.challenge = server, "viewer", None
            again.conn = Connection(server)
            reply = again.call("TEARDOWN", server.url, [("Session", viewer.session)])
            check(reply is not None and reply.code == 200,
                  "credentials: TEARDOWN by the session's user elsewhere: %s" %
                  (reply and reply.status))
            again.conn.close()
        viewer.conn.close()
        server.stop()


def group_digest(args):
    """Digest answers count for this realm and for the request's URI (or
    one of the mount), and for nothing else."""
    server = Server(args, "--credentials", credentials_file(args))
    conn = Connection(server)
    first = conn.request("DESCRIBE", server.url)
    check(first is not None and first.code == 401, "DESCRIBE without credentials: %s" %
          (first and first.status))
    challenge = first.header("www-authenticate") if first else ""
    check('realm="wsptzmd"' in challenge, "challenge %r" % challenge)
    base = server.url
    other_mount = base.rsplit("/", 1)[0] + "/other"
    cases = [
        # (label, user, password, realm, digest uri, wanted)
        ("right answer", "viewer", PASSWORD, None, base, 200),
        ("uri of a stream of the mount", "viewer", PASSWORD, None, base + server.stream, 200),
        ("another realm", "viewer", PASSWORD, "other", base, 401),
        ("the uri of another mount", "viewer", PASSWORD, None, other_mount, 401),
        ("a path that climbs out of the mount", "viewer", PASSWORD, None,
         server.path + "/../other", 401),
        ("wrong password", "viewer", "nope", None, base, 401),
        ("unknown user", "nobody", PASSWORD, None, base, 401),
    ]
    for label, user, password, realm, uri, wanted in cases:
        name, value = digest_header(challenge, user, password, "DESCRIBE", uri, realm)
        reply = conn.request("DESCRIBE", base, [("Accept", "application/sdp"), (name, value)])
        if reply is None:  # a refusal may close; go on on a new connection
            conn = Connection(server)
            continue
        check(reply.code == wanted, "%s: %s, not %d" % (label, reply.status, wanted))
    conn.close()
    server.stop()


def group_bodies(args):
    """Request bodies above 64 KiB, and header blocks above 64 KiB, are
    refused with 413 before they are read, also without credentials, and
    hold no memory."""
    for mode in ("open", "credentials"):
        options = ["--credentials", credentials_file(args)] if mode == "credentials" else []
        server = Server(args, *options)
        cases = [
            # (label, Content-Length announced, bytes sent, wanted)
            ("about 4 GB announced", 4294967294, 1400 * 100, 413),
            ("64 KiB and one byte", 65537, 65537, 413),
        ]
        for label, announced, sent, wanted in cases:
            before = server.rss_kb()
            conns = []
            for _ in range(4):
                conn = Connection(server)
                conn.send("SET_PARAMETER %s RTSP/1.0\r\nCSeq: 1\r\nContent-Type: text/parameters"
                          "\r\nContent-Length: %d\r\n\r\n" % (server.url, announced))
                try:
                    conn.send(b"x" * sent)
                except OSError:
                    pass  # refused and closed while it sends
                conns.append(conn)
            for conn in conns:
                reply = conn.reply()
                check(reply is None or reply.code == wanted,
                      "%s %s: %s, not %d" % (mode, label, reply and reply.status, wanted))
                check(reply is not None, "%s %s: no reply" % (mode, label))
            after = server.rss_kb()
            rss_line("%s %s x4" % (mode, label), before, after)
            rss_bounded(after - before, 16 * 1024, "%s %s" % (mode, label))
            for conn in conns:
                conn.close()
        # Header lines without end: refused once they pass 64 KiB.
        before = server.rss_kb()
        conns = []
        for _ in range(4):
            conn = Connection(server)
            conn.send("OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n")
            try:
                for _ in range(50):
                    conn.send(("X-Pad: %s\r\n" % ("p" * 90)) * 1000)
            except OSError:
                pass  # refused and closed while it sends
            conns.append(conn)
        for conn in conns:
            reply = conn.reply()
            check(reply is None or (reply.code == 413 and reply.header("cseq") == "7"),
                  "%s endless header lines: %s" % (mode, reply and reply.status))
        after = server.rss_kb()
        rss_line("%s 5 MB of header lines x4" % mode, before, after)
        rss_bounded(after - before, 16 * 1024, "%s endless header lines" % mode)
        for conn in conns:
            conn.close()
        # A body within the limit is still read and answered.
        conn = Connection(server)
        reply = conn.request("SET_PARAMETER", server.url, [("Content-Type", "text/parameters")],
                             body=b"x" * 1000)
        check(reply is not None and reply.code != 413,
              "%s: a body of 1000 bytes: %s" % (mode, reply and reply.status))
        conn.close()
        server.stop()


def group_describe(args):
    """DESCRIBE-only clients back to back, each one as soon as the server
    has seen the previous one leave (which takes the shared media down):
    never a 503."""
    for mode in ("open", "credentials"):
        options = ["--credentials", credentials_file(args)] if mode == "credentials" else []
        server = Server(args, *options)
        codes = {}
        before = server.rss_kb()
        for number in range(100):
            client = Viewer.__new__(Viewer)
            client.server, client.user, client.challenge = server, \
                "viewer" if options else None, None
            client.conn = Connection(server)
            reply = client.call("DESCRIBE", server.url, [("Accept", "application/sdp")])
            code = reply.code if reply else 0
            codes[code] = codes.get(code, 0) + 1
            client.conn.close()
            check(server.wait_for(r"client \d+ gone", number + 1),
                  "%s: client %d not seen leaving" % (mode, number + 1))
        rss_line("%s 100 DESCRIBE-only clients" % mode, before, server.rss_kb())
        check(codes == {200: 100}, "%s: DESCRIBE answers %r" % (mode, codes))
        server.stop()


def group_listen(args):
    """The listening socket takes a backlog of 128 connections. A server
    out of descriptors says so once, keeps the clients it has, and takes
    new ones again once clients have left."""
    server = Server(args)
    out = subprocess.run(["ss", "-Hltn", "sport = :%d" % server.port], capture_output=True,
                         text=True, timeout=TIMEOUT).stdout.split()
    # ss -l shows the backlog of a listening socket as its Send-Q.
    check(len(out) >= 3 and out[2] == "128", "listening socket: %r" % out)
    server.stop()

    server = Server(args, files=128)
    viewer = Viewer(server)
    crowd = [Connection(server) for _ in range(60)]
    refused = r"cannot (accept|take) a connection: "
    check(server.wait_for(refused), "out of descriptors, nothing said; stderr:\n" + server.stderr())
    check(viewer.playing(), "out of descriptors, the playing client gets no more documents")
    ports = {conn.sock.getsockname()[1] for conn in crowd}
    for conn in crowd:
        conn.close()
    wait_for(lambda: not server.peers(server.port, ports), TIMEOUT,
             "the server letting go of the connections that left")
    late = Connection(server)
    reply = late.request("OPTIONS", "*")
    check(reply is not None and reply.code == 200,
          "once clients have left, a new one gets %s" % (reply and reply.status))
    check(server.count(refused) <= 3, "reported %d times:\n%s" % (server.count(refused),
                                                                    server.stderr()))
    late.close()
    viewer.conn.close()
    server.stop()


def group_pieces(args):
    """Requests in whatever pieces TCP brings them (a line end split
    between two segments, a byte at a time, two at once with a body that
    holds what looks like a frame): each is answered at once."""
    server = Server(args)
    options = "OPTIONS * RTSP/1.0\r\nCSeq: %d\r\n\r\n"
    body = b"$\x00\x00\x04abcd"
    cases = [
        # (label, pieces, replies wanted)
        ("CR and LF in two segments", [(options % 1)[:-3], (options % 1)[-3:]], 1),
        ("a byte at a time", list(options % 1), 1),
        ("two requests in one segment, a body between",
         [("SET_PARAMETER %s RTSP/1.0\r\nCSeq: 1\r\nContent-Type: text/parameters\r\n"
           "Content-Length: %d\r\n\r\n" % (server.url, len(body))).encode() + body +
          (options % 2).encode()], 2),
    ]
    for label, pieces, wanted in cases:
        conn = Connection(server)
        for piece in pieces:
            conn.send(piece)
            # The pause between two pieces is the case: each piece comes in
            # a segment of its own.
            time.sleep(0.3 if len(pieces) == 2 else 0.001)
        conn.sock.settimeout(1.0)
        replies = [conn.reply() for _ in range(wanted)]
        check(all(r is not None and r.code in (200, 451) for r in replies),
              "%s: replies %s" % (label, [r and r.status for r in replies]))
        conn.close()
    server.stop()


def group_channels(args):
    """Data a playing client sends on its interleaved channels, over TCP or
    through an HTTP tunnel, on the channels it chose: its reports reach
    the stream's RTCP session; frames on the RTP channel of a stream that
    only sends are dropped before the server sees them, and memory stays
    flat."""
    rtp = b"\x80\x60\x00\x01" + b"\x00" * 1396
    rtcp = receiver_report(0x1234)
    cases = [
        # (label, connection, channels, RTP channel, report channel)
        ("TCP", Connection, "0-1", 0, 1),
        ("TCP, channels the client chose", Connection, "3-2", 3, 2),
        ("an HTTP tunnel", Tunnel, "0-1", 0, 1),
    ]
    received = r"rtp_session_process_rtcp.*received RTCP packet"
    for label, connection, channels, rtp_channel, report_channel in cases:
        server = Server(args, debug="rtpsession:5")
        viewer = Viewer(server, channels=channels, connection=connection)
        frame = interleaved(rtp_channel, rtp)
        before = server.rss_kb()
        for _ in range(20):
            viewer.conn.send(frame * 1000)
            viewer.conn.frames_within(rtp_channel, 0.01)
        own_session_alive(server, viewer, "20,000 frames on the RTP channel, " + label)
        after = server.rss_kb()
        rss_line("20,000 frames of 1,400 bytes on the RTP channel, " + label, before, after)
        rss_bounded(after - before, 8 * 1024, "RTP channel data, " + label)
        reports = server.count(received)
        viewer.conn.send(interleaved(report_channel, rtcp) * 3)
        check(server.wait_for(received, reports + 1),
              "%s: the client's reports on channel %d do not reach the stream" %
              (label, report_channel))
        viewer.conn.close()
        server.stop()
    channels_moved(args, rtp, rtcp, received)


def channels_moved(args, rtp, rtcp, received):
    """A SETUP that would move a session's stream to other channels is
    refused with 455, playing or paused (gst-rtsp-server would send on a
    channel it no longer knows and abort); the session plays on, its
    reports still reach the stream on its own channel, and the server
    stops cleanly."""
    server = Server(args, debug="rtpsession:5")
    viewer = Viewer(server, channels="0-1")
    moving = [("Transport", "RTP/AVP/TCP;unicast;interleaved=2-3"), ("Session", viewer.session)]
    refused = viewer.call("SETUP", server.url + server.stream, moving)
    check(refused is not None and refused.code == 455,
          "SETUP again while playing: %s" % (refused and refused.status))
    check(viewer.playing(), "the session refused a SETUP plays no more")
    reports = server.count(received)
    viewer.conn.send(interleaved(1, rtcp) * 3)
    check(server.wait_for(received, reports + 1),
          "the reports on the session's own channel 1 do not reach the stream")
    viewer.conn.close()
    server.stop()


def receiver_report(ssrc, sender=None):
    """An RTCP receiver report, without report blocks or with one on the
    RTP source `sender` (nothing lost)."""
    if sender is None:
        return b"\x80\xc9\x00\x01" + ssrc.to_bytes(4, "big")
    return b"\x81\xc9\x00\x07" + ssrc.to_bytes(4, "big") + sender + bytes(20)


def group_reports(args):
    """Receiver reports from a TCP client and then from UDP clients, as when
    the two kinds share the stream, and reports from a UDP client whose
    session has ended (by TEARDOWN, or with its connection): every line on
    stderr is one report of the program's."""
    server = Server(args)
    viewer = Viewer(server)
    report = receiver_report(0x1234)
    viewer.conn.send(interleaved(1, report))
    sockets = []
    for number, (ssrc, ending) in enumerate(((0x5678, "TEARDOWN"), (0x9abc, "close"))):
        rtp, rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM), \
            socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sockets += [rtp, rtcp]
        rtp.bind(("127.0.0.1", 0))
        rtcp.bind(("127.0.0.1", 0))
        rtp.settimeout(TIMEOUT)
        conn = Connection(server)
        conn.request("DESCRIBE", server.url, [("Accept", "application/sdp")])
        setup = conn.request("SETUP", server.url + server.stream, [
            ("Transport", "RTP/AVP;unicast;client_port=%d-%d" %
             (rtp.getsockname()[1], rtcp.getsockname()[1]))])
        ports = re.search(r"server_port=(\d+)-(\d+)",
                          setup.header("transport") if setup else "")
        if not check(ports, "UDP SETUP: %s" % (setup and setup.status)):
            continue
        server_rtcp = ("127.0.0.1", int(ports.group(2)))
        session = setup.header("session").split(";")[0]
        play = conn.request("PLAY", server.url, [("Session", session)])
        check(play is not None and play.code == 200, "UDP PLAY: %s" % (play and play.status))
        # The reports alternate, a document reaching the UDP client
        # between them: the stream's own pace sets how long the server had
        # to take each in.
        sender = bytes(4)  # the server's source, once a document shows it
        try:
            for step in range(3):
                sender = rtp.recv(2048)[8:12]
                rtcp.sendto(receiver_report(ssrc, sender if step else None), server_rtcp)
                viewer.conn.send(interleaved(1, report))
        except socket.timeout:
            check(False, "the UDP client is not served")
        if ending == "TEARDOWN":
            down = conn.request("TEARDOWN", server.url, [("Session", session)])
            check(down is not None and down.code == 200,
                  "UDP TEARDOWN: %s" % (down and down.status))
        else:
            conn.close()
            check(server.wait_for(r"client %d gone" % (number + 2)),
                  "the UDP client was not seen leaving")
        # The server still knows these sources: their reports must find
        # no session, not the memory of one.
        for _ in range(3):
            rtcp.sendto(receiver_report(ssrc, sender), server_rtcp)
            time.sleep(0.1)
        viewer.conn.send(interleaved(1, report))
        check(viewer.playing(), "the TCP viewer is not served after the UDP client's "
              "late reports (%s)" % ending)
        if ending == "TEARDOWN":
            conn.close()
    viewer.conn.close()
    server.stop()
    lines = server.stderr().splitlines()
    other = [line for line in lines if not line.startswith(server.prefix)]
    check(lines and not other, "lines on stderr that are no report of the program's:\n" +
          "\n".join(other))
    for sock in sockets:
        sock.close()


def group_session_cap(args):
    """Connection after connection, each holding its 16 sessions: the
    server holds 256 in all, a SETUP for one more gets 453 as on one
    connection, and memory stays bounded; once a session is torn down,
    another connection may make one."""
    server = Server(args)
    transport = [("Transport", "RTP/AVP;unicast;client_port=40000-40001")]
    conns, replies = [], []
    before = 0
    for i in range(40):
        conn = Connection(server)
        conns.append(conn)
        replies += [(conn, conn.request("SETUP", server.url + server.stream, transport))
                    for _ in range(16)]
        if i == 0:  # the stream is set up: what the sessions cost is measured from here
            before = server.rss_kb()
    after = server.rss_kb()
    rss_line("624 SETUPs on 39 more connections", before, after)
    codes = [getattr(reply, "code", None) for _, reply in replies]
    check(codes.count(200) == 256 and codes.count(453) == len(codes) - 256,
          "SETUP codes: %d of 200, %d of 453, others %s" %
          (codes.count(200), codes.count(453), sorted(set(codes) - {200, 453}, key=str)))
    rss_bounded(after - before, 4 * 1024, "sessions on many connections")
    owner, first = replies[0]
    session = first.header("session").split(";")[0] if first else ""
    teardown = owner.request("TEARDOWN", server.url, [("Session", session)])
    check(teardown is not None and teardown.code == 200,
          "TEARDOWN: %s" % (teardown and teardown.status))
    late = conns[-1].request("SETUP", server.url + server.stream, transport)
    check(late is not None and late.code == 200,
          "after a TEARDOWN, another connection's SETUP answers %s" % (late and late.status))
    for conn in conns:
        conn.close()
    # Sessions whose connection closed go with it: connection after
    # connection that sets up and leaves without a TEARDOWN holds no place.
    codes = []
    for _ in range(2 * 256):
        conn = Connection(server)
        reply = conn.request("SETUP", server.url + server.stream, transport)
        codes.append(getattr(reply, "code", None))
        conn.close()
    check(codes.count(200) == len(codes),
          "SETUP then close, connection after connection: %d of %d answered 200 (others %s)" %
          (codes.count(200), len(codes), sorted(set(codes) - {200}, key=str)))
    server.stop()


# Requests the relay and gst-rtsp-server once read two ways: (label, bytes,
# whether a tunnel carries it too). After each come up to 20,000 frames of
# 1,400 bytes on the RTP channel (until the connection closes), which the
# server would keep if it read them as header lines.
DISAGREEMENTS = [
    ("a form feed before a Content-Length's colon",
     b"SET_PARAMETER * RTSP/1.0\r\nCSeq: 90\r\nContent-Length\f: 4\r\n\r\n", True),
    ("a header line that begins with NUL",
     b"OPTIONS * RTSP/1.0\r\nCSeq: 90\r\n\0X-A: b\r\n\r\n", True),
    ("a tunnel's POST written with tabs",
     b"POST\t/ptz\tHTTP/1.0\r\nx-sessioncookie: c00k1e\r\n\r\n", False),
    ("a cookie with a form feed before its colon",
     b"POST /ptz HTTP/1.0\r\nx-sessioncookie\f: c00k1e\r\n\r\n", False),
    ("a POST with another client's cookie first and its own last",
     b"POST /ptz HTTP/1.0\r\nx-sessioncookie: other\r\nx-sessioncookie: own\r\n\r\n", False),
]


def refused_and_closed(conn):
    """The next reply is 400 and then the connection is closed."""
    reply = conn.reply()
    closed = conn.reply() is None if reply is not None else True
    return reply is not None and reply.code == 400 and closed, reply and reply.status


def group_readings(args):
    """Each request of DISAGREEMENTS, over TCP from a playing client and
    through a tunnel: answered 400, its connection closed, what follows it
    never read, memory flat; a client beside it plays on."""
    frames = interleaved(0, b"\x80\x60\x00\x01" + b"\x00" * 1396) * 1000
    server = Server(args)
    bystander = Viewer(server)
    for label, request, tunnelled in DISAGREEMENTS:
        for connection in ((Connection, Tunnel) if tunnelled else (Connection,)):
            kind = "%s, %s" % (label, "tunnel" if connection is Tunnel else "TCP")
            client = Viewer(server, connection=connection) if tunnelled else None
            conn = client.conn if client else Connection(server)
            before = server.rss_kb()
            try:
                conn.send(request)
                for _ in range(20):
                    conn.send(frames)
            except OSError:
                pass  # closed by the server on the way
            ok, status = refused_and_closed(conn)
            check(ok, "%s: answered %s, or not closed" % (kind, status))
            after = server.rss_kb()
            rss_line(kind + ", then frames until closed", before, after)
            rss_bounded(after - before, 8 * 1024, kind)
            conn.close()
    check(bystander.playing(), "the client beside them no longer plays")
    own_session_alive(server, bystander, "after the refused requests")
    bystander.conn.close()
    server.stop()


def tunnel_get(server, cookie):
    """A connection that sent a tunnel's GET, and its reply."""
    conn = Connection(server)
    conn.send("GET %s HTTP/1.0\r\nx-sessioncookie: %s\r\n"
              "Accept: application/x-rtsp-tunnelled\r\n\r\n" % (server.path, cookie))
    conn.sock.settimeout(5)
    try:
        while b"\r\n\r\n" not in conn.buffer:
            conn.fill()
    except (EOFError, OSError):
        pass
    conn.sock.settimeout(TIMEOUT)
    head, _, conn.buffer = conn.buffer.partition(b"\r\n\r\n")
    return conn, head.decode(errors="replace").split("\r\n")[0]


def group_tunnels(args):
    """A stranger's GET with the cookie of another client's pending tunnel
    is refused, and that tunnel then plays; a POST before its GET is
    refused, and so is a second POST for one GET; gst-rtsp-server logs no
    critical for any of them."""
    server = Server(args)
    pending, status = tunnel_get(server, "c00k1e-of-the-first")
    check(status.startswith("HTTP/1.0 200"), "the first GET: %s" % status)
    stranger, status = tunnel_get(server, "c00k1e-of-the-first")
    check(status.startswith("RTSP/1.0 400"), "a stranger's GET with the same cookie: %s" % status)
    stranger.close()

    # The pending tunnel is whole: its POST joins it, and it plays.
    post = socket.create_connection((server.host, server.port), timeout=TIMEOUT)
    post.sendall(b"POST /ptz HTTP/1.0\r\nx-sessioncookie: c00k1e-of-the-first\r\n\r\n")
    pending.send = lambda data: post.sendall(base64.b64encode(
        data if isinstance(data, bytes) else data.encode()))
    reply = pending.request("OPTIONS", "*")
    check(reply is not None and reply.code == 200,
          "the first client's tunnel, then: %s" % (reply and reply.status))

    second = Connection(server)
    second.send("POST /ptz HTTP/1.0\r\nx-sessioncookie: c00k1e-of-the-first\r\n\r\n")
    ok, status = refused_and_closed(second)
    check(ok, "a second POST for one GET: %s, or not closed" % status)
    second.close()

    for i in range(20):
        early = Connection(server)
        early.send("POST /ptz HTTP/1.0\r\nx-sessioncookie: p0st-first-%d\r\n\r\n" % i)
        ok, status = refused_and_closed(early)
        early.close()
        check(ok, "a POST before its GET, round %d: %s, or not closed" % (i, status))
        late, status = tunnel_get(server, "p0st-first-%d" % i)
        check(status.startswith("HTTP/1.0 200"), "the GET after it, round %d: %s" % (i, status))
        late.close()
    post.close()
    pending.close()
    server.stop()
    check("CRITICAL" not in server.stderr(), "criticals:\n" + server.stderr())


def group_addresses(args):
    """The UDP sockets of a UDP client's session are bound to the address
    the server listens on, IPv4 and IPv6, never to a wildcard."""
    for address, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
        server = Server(args, "--address", address)
        rtp, rtcp = socket.socket(family, socket.SOCK_DGRAM), socket.socket(family, socket.SOCK_DGRAM)
        rtp.bind((address, 0))
        rtcp.bind((address, 0))
        rtp.settimeout(TIMEOUT)
        conn = Connection(server)
        setup = conn.request("SETUP", server.url + server.stream, [
            ("Transport", "RTP/AVP;unicast;client_port=%d-%d" %
             (rtp.getsockname()[1], rtcp.getsockname()[1]))])
        session = setup.header("session").split(";")[0] if setup else ""
        play = conn.request("PLAY", server.url, [("Session", session)])
        check(play is not None and play.code == 200, "%s: UDP PLAY: %s" %
              (address, play and play.status))
        try:
            rtp.recv(2048)
        except socket.timeout:
            check(False, "%s: the UDP client is not served" % address)
        out = subprocess.run(["ss", "-Huapn"], capture_output=True, text=True,
                             timeout=TIMEOUT).stdout
        bound = [line.split()[3] for line in out.splitlines()
                 if "pid=%d," % server.process.pid in line]
        wanted = address if family == socket.AF_INET else "[%s]" % address
        check(bound and all(b.rsplit(":", 1)[0] == wanted for b in bound),
              "%s: UDP sockets bound to %s" % (address, bound))
        conn.close()
        rtp.close()
        rtcp.close()
        server.stop()


GROUPS = {
    "sessions": group_sessions,
    "digest": group_digest,
    "bodies": group_bodies,
    "describe": group_describe,
    "listen": group_listen,
    "channels": group_channels,
    "session-flood": group_session_flood,
    "pieces": group_pieces,
    "reports": group_reports,
    "session-cap": group_session_cap,
    "readings": group_readings,
    "addresses": group_addresses,
    "tunnels": group_tunnels,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lsan-suppressions", default="")
    parser.add_argument("--camera", action="store_true",
                        help="the tool is wsptzmd-camera: attack its RTSP side")
    parser.add_argument("group", choices=sorted(GROUPS))
    args = parser.parse_args()
    global ENV
    ENV = Env(args)
    GROUPS[args.group](args)
    return report()


if __name__ == "__main__":
    sys.exit(main())
