#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of wsptzmd-rtsp with real, unmodified RTSP clients.

Each case is one CTest test:
  rtsp_test.py --tool PATH --client PATH --plugin-dir DIR --schema XSD [--schema XSD...]
               --xmllint PATH --examples DIR --work-dir DIR
               [--emulator CMDLINE] CASE

Every server listens on 127.0.0.1 with --port 0 and is found by the URL it
prints; every process is ended by its own id. The clients are GStreamer's
rtspsrc (the harness's rtspsrc_client.py reads its RTP packets) and ffmpeg. The checks are
about what was received, in what order; times only bound the waits.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.dirname(HERE))
import harness  # noqa: E402
from harness import Env, check, report, wait_for  # noqa: E402
from harness.rtsp_client import Connection  # noqa: E402

TT = {"tt": "http://www.onvif.org/ver10/schema"}
TIMEOUT = 60  # seconds; only a hung program comes near it
URL = r"rtsp://127\.0\.0\.1:\d+/[^\s]*"


class Server(harness.Server):
    """wsptzmd-rtsp running; its stderr collected with arrival times."""

    def __init__(self, env, *options, expect_url=True, variables=None):
        """`variables`: environment variables to set for the server, or with
        None to unset."""
        program_env = env.program_env()
        for name, value in (variables or {}).items():
            if value is None:
                program_env.pop(name, None)
            else:
                program_env[name] = value
        super().__init__(env.command(env.args.tool, "--port", "0", *options), program_env,
                         urls=[URL] if expect_url else (), timeout=TIMEOUT * env.slow)
        self.env = env
        self.url = self.urls[0].group(0) if expect_url else None


class Client:
    """rtspsrc_client.py with its records read as they come."""

    def __init__(self, env, url, *options):
        command = ["/usr/bin/python3", env.args.client, url] + list(options)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env.client_env())
        self.records = []
        self.err = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.err_reader = threading.Thread(target=lambda: self.err.append(self.process.stderr.read()),
                                           daemon=True)
        self.err_reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.records.append(json.loads(line))

    def documents(self, session=0):
        with self.lock:
            return [r for r in self.records if r.get("session") == session and "document" in r]

    def wait_for(self, predicate, timeout=TIMEOUT):
        """Whether `predicate` of the records holds within `timeout`, or by
        the client's end."""
        def seen():
            ended = self.process.poll() is not None
            if ended:
                self.reader.join(TIMEOUT)
            with self.lock:
                held = bool(predicate(self.records))
            return (held,) if held or ended else None

        return (wait_for(seen, timeout) or (False,))[0]

    def finish(self):
        try:
            self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            check(False, "client did not end")
        self.reader.join(TIMEOUT)
        self.err_reader.join(TIMEOUT)
        err = "".join(self.err)
        check(self.process.returncode == 0, "client exit code %d: %s" % (self.process.returncode, err))
        return self.records

    def errors(self):
        with self.lock:
            return [r["error"] for r in self.records if "error" in r]


# The documents

def parse(document):
    try:
        root = ET.fromstring(document.encode("utf-8"))
    except ET.ParseError as error:
        check(False, "document not well-formed (%s):\n%s" % (error, document))
        return None
    return root


def items(document):
    """What a document holds: item name -> text or coordinates."""
    root = parse(document)
    if root is None:
        return {}
    status = root.find("tt:PTZ/tt:PTZStatus", TT)
    if status is None:
        return {}
    found = {}
    for path, name in (("tt:Position/tt:PanTilt", "pantilt"), ("tt:Position/tt:Zoom", "zoom")):
        e = status.find(path, TT)
        if e is not None:
            found[name] = tuple(e.get(k) for k in ("x", "y") if e.get(k) is not None)
    for path, name in (("tt:MoveStatus/tt:PanTilt", "pantilt_status"),
                       ("tt:MoveStatus/tt:Zoom", "zoom_status")):
        e = status.find(path, TT)
        if e is not None:
            found[name] = e.text
    e = status.find("tt:UtcTime", TT)
    if e is not None:
        found["time"] = e.text
    return found


FULL = {"pantilt", "zoom", "pantilt_status", "zoom_status", "time"}


def is_full(document):
    return FULL <= set(items(document))


def validate(env, documents, label):
    """Every document is well formed and valid against every schema given:
    ONVIF's metadata-stream schema and the project's own, which names only
    what the library may write."""
    if not documents:
        return
    folder = env.path("documents-" + re.sub(r"\W+", "-", label))
    os.makedirs(folder, exist_ok=True)
    files = []
    for i, d in enumerate(documents):
        name = os.path.join(folder, "%04d.xml" % i)
        with open(name, "w", encoding="utf-8") as f:
            f.write(d)
        files.append(name)
    for schema in env.args.schema:
        result = subprocess.run([env.args.xmllint, "--nonet", "--noout", "--schema", schema] +
                                files, capture_output=True, text=True, timeout=TIMEOUT)
        check(result.returncode == 0, "%s: documents do not validate against %s:\n%s" %
              (label, os.path.basename(schema), result.stderr[-2000:]))


def check_scenario(env, documents, label):
    """The simulated move: a full status at rest first, then changes, ending at rest
    past the 180 degree wrap (pan 210 degrees is -150, x -0.833333)."""
    validate(env, documents, label)
    if not check(len(documents) >= 10, "%s: only %d documents" % (label, len(documents))):
        return
    first = items(documents[0])
    check(FULL <= set(first), "%s: first document is not a full status: %s" % (label, first))
    check(first.get("pantilt_status") == "IDLE", "%s: the head is not at rest at first" % label)
    state = {}
    moving = False
    for d in documents:
        state.update(items(d))
        moving = moving or state.get("pantilt_status") == "MOVING"
    check(moving, "%s: the stream never shows the head moving" % label)
    check(state.get("pantilt_status") == "IDLE" and state.get("zoom_status") == "IDLE",
          "%s: the stream does not end at rest: %s" % (label, state))
    check(state.get("pantilt", ("",))[0] == "-0.833333",
          "%s: the move does not end past the wrap: %s" % (label, state.get("pantilt")))
    partial = [d for d in documents[1:] if not is_full(d)]
    check(partial, "%s: no change documents, only full statuses" % label)


# The cases

SCENARIO_SPEED = "4"  # the 4.6 s scenario in 1.15 s


def case_scenario(env, protocol):
    server = Server(env, "--speed", SCENARIO_SPEED)
    client = Client(env, server.url, "--protocol", protocol, "--seconds", str(3 * env.slow))
    records = client.finish()
    code, took, rest = server.stop()
    check(code == 0 and rest == "", "server exit %d, stdout %r" % (code, rest))
    check(not client.errors(), "%s: client errors %s" % (protocol, client.errors()))
    documents = [r["document"] for r in records if "document" in r]
    check_scenario(env, documents, "rtspsrc " + protocol)
    summary = [r["summary"] for r in records if "summary" in r]
    check(summary and summary[0]["lost"] == 0, "%s: packets lost: %s" % (protocol, summary))
    print("rtspsrc over %s: %d documents, %s" % (protocol, len(documents), summary))


def case_scenario_udp(env):
    case_scenario(env, "udp")


def case_scenario_tcp(env):
    case_scenario(env, "tcp")


def ffmpeg_documents(env, url, transport, seconds):
    """The documents ffmpeg receives in `seconds`: it keeps the payloads and
    drops the marker, so its output is split at each document's declaration.
    It is stopped with SIGINT, as a user stops it (a stream at rest gives it
    no timestamps to end -t by); that communicate() keeps reading meanwhile."""
    process = subprocess.Popen(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",
                                "-rtsp_transport", transport, "-i", url, "-map", "0", "-c", "copy",
                                "-f", "data", "-"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env.client_env())
    try:
        out, err = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        # The first SIGINT is seen between packets, a second one at once.
        process.send_signal(signal.SIGINT)
        try:
            out, err = process.communicate(timeout=2)
        except subprocess.TimeoutExpired:
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=TIMEOUT)
    text = out.decode("utf-8", "replace")
    parts = text.split('<?xml version="1.0"')
    documents = ['<?xml version="1.0"' + p for p in parts[1:]]
    # Ended by the signal, ffmpeg exits 255 once it has written its output.
    code = 0 if process.returncode == 255 else process.returncode
    return code, documents, err.decode("utf-8", "replace")


def case_ffmpeg(env):
    for transport in ("tcp", "udp"):
        server = Server(env, "--speed", SCENARIO_SPEED)
        code, documents, err = ffmpeg_documents(env, server.url, transport, 3 * env.slow)
        check(code == 0, "ffmpeg over %s: exit %d: %s" % (transport, code, err))
        check(all(d.endswith("</tt:MetadataStream>\n") for d in documents),
              "ffmpeg over %s: a document is cut" % transport)
        check_scenario(env, documents, "ffmpeg " + transport)
        print("ffmpeg over %s: %d documents" % (transport, len(documents)))
        server.stop()


def moving(records):
    return any("MOVING" in r.get("document", "") for r in records)


def case_join(env):
    """A client that joins mid-move, and one that joins when nothing changes
    any more, each get a full status first."""
    server = Server(env, "--speed", "1")
    first = Client(env, server.url, "--seconds", str(9 * env.slow))
    check(first.wait_for(moving), "first client saw no move")
    second = Client(env, server.url, "--seconds", "1.5")
    second.finish()
    docs = second.documents()
    if check(docs, "client joining mid-move received nothing"):
        got = items(docs[0]["document"])
        # A document that the shared stream had already sent on its way when
        # the client was added reaches it before the full status. The window
        # is microseconds on the machine itself, but under an emulator it
        # can hold one document: there the full status may come second.
        if env.emulator and not FULL <= set(got) and len(docs) > 1:
            print("under the emulator: a document in flight came before the full status")
            got = items(docs[1]["document"])
        check(FULL <= set(got) and got["pantilt_status"] == "MOVING",
              "client joining mid-move: first document is not a full status: %s" % got)
    # The scenario is over once its end is announced at rest: the last
    # change it sends turns the pan-tilt IDLE, after the zoom.
    check(server.wait_for_line("client 2 gone") is not None, "second client not gone")
    check(first.wait_for(lambda rs: sum("IDLE</tt:Zoom>" in r.get("document", "")
                                        for r in rs) >= 2 and
                         any("IDLE</tt:PanTilt>" in r.get("document", "") and
                             not is_full(r["document"]) for r in rs)),
          "first client did not see the move end")
    before = len(first.documents())
    # At rest the full status is the only packet: rtspsrc's default RTP
    # source probation would hold it until a second packet follows.
    third = Client(env, server.url, "--seconds", "1.5", "--probation", "0")
    third.finish()
    docs = [d["document"] for d in third.documents()]
    check(len(docs) == 1 and is_full(docs[0]) and "MOVING" not in docs[0],
          "rtspsrc joining at rest: expected exactly one full status, got %d documents" % len(docs))
    code, fdocs, err = ffmpeg_documents(env, server.url, "tcp", 1.5)
    check(code == 0 and len(fdocs) == 1 and is_full(fdocs[0]),
          "ffmpeg joining at rest: exit %d, %d documents: %s" % (code, len(fdocs), err))
    # The full status asked for the newcomer reaches everyone.
    first.finish()
    check(len(first.documents()) > before, "first client did not see the newcomer's full status")
    validate(env, [d["document"] for d in first.documents()] + docs, "join")
    server.stop()


def case_refresh(env):
    """--refresh gives a full status every so many seconds, also when nothing changes."""
    state = os.path.join(env.args.examples, "idle.state")
    # The source's first document, and the one asked for when the client
    # starts playing, may be one or two.
    for refresh, lowest, highest in (("0", 1, 2), ("1", 4, 6)):
        server = Server(env, "--state", state, "--refresh", refresh)
        client = Client(env, server.url, "--seconds", "3.5", "--probation", "0")
        client.finish()
        docs = [d["document"] for d in client.documents()]
        check(lowest <= len(docs) <= highest and all(is_full(d) for d in docs),
              "--refresh %s: %d documents over 3.5 s, full: %s" %
              (refresh, len(docs), [is_full(d) for d in docs]))
        validate(env, docs, "refresh " + refresh)
        server.stop()


def case_faults(env):
    """A fault: the session stays up, no document while it lasts, one warning
    when it begins and one when it ends, and a full status after it."""
    for option in ("--fault-outage", "--fault-pan-status"):
        server = Server(env, "--speed", "1", option, "1.5:1.5")
        client = Client(env, server.url, "--seconds", str(6 * env.slow))
        began = server.wait_for_line(r"warning from src", timeout=10 * env.slow)
        ended = server.wait_for_line(r"warning from src", timeout=10 * env.slow,
                                     after=(began or 0) + 0.001)
        client.finish()
        server.stop()
        label = option
        warnings = [line for line in server.stderr().splitlines() if "warning from src" in line]
        check(len(warnings) == 2, "%s: expected two warnings, got:\n%s" % (label, server.stderr()))
        check(not client.errors(), "%s: session broke: %s" % (label, client.errors()))
        if not (began and ended):
            continue
        docs = client.documents()
        during = [d for d in docs if began + 0.02 < d["arrival"] < ended - 0.02]
        check(not during, "%s: %d documents during the fault" % (label, len(during)))
        after = [d for d in docs if d["arrival"] >= ended - 0.02]
        if check(after, "%s: nothing after the fault" % label):
            check(is_full(after[0]["document"]),
                  "%s: first document after the fault is not a full status" % label)
        check([d for d in docs if d["arrival"] < began], "%s: nothing before the fault" % label)
        validate(env, [d["document"] for d in docs], label)
        print("%s: %d documents, fault %.2f s: %s" % (label, len(docs), ended - began, warnings))


def rtsp_request(url, method, headers=()):
    """One request on a fresh connection: (status code, headers text, body)."""
    conn = Connection.to(url, timeout=10)
    try:
        reply = conn.request(method, url, [tuple(h.split(": ", 1)) for h in headers])
    finally:
        conn.close()
    if reply is None:
        return 0, "", ""
    return reply.code, reply.head, reply.body.decode()


def write_credentials(env, name, text, mode):
    path = env.path(name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    return path


PASSWORD = "Secret-pw-5081"


def case_auth(env):
    """Digest authentication: no credentials and wrong ones get 401 and no
    data, right ones the stream; no password in any output."""
    path = write_credentials(env, "users", "# viewers\nviewer:%s\nother:x:y\n" % PASSWORD, 0o600)
    server = Server(env, "--speed", SCENARIO_SPEED, "--credentials", path)
    code, head, _ = rtsp_request(server.url, "DESCRIBE", ["Accept: application/sdp"])
    check(code == 401 and re.search(r"WWW-Authenticate: *Digest ", head, re.I),
          "DESCRIBE without credentials: %d\n%s" % (code, head))
    for label, user, password, wanted in (("no credentials", None, None, False),
                                          ("wrong password", "viewer", "wrong", False),
                                          ("unknown user", "nobody", PASSWORD, False),
                                          ("right credentials", "viewer", PASSWORD, True),
                                          ("password with a colon", "other", "x:y", True)):
        options = ["--seconds", str(2 * env.slow)]
        if user is not None:
            options += ["--user", user, "--password", password]
        client = Client(env, server.url, *options)
        client.finish()
        docs = client.documents()
        if wanted:
            check(docs and is_full(docs[0]["document"]) and not client.errors(),
                  "%s: %d documents, errors %s" % (label, len(docs), client.errors()))
        else:
            check(not docs and any("nauthorized" in e for e in client.errors()),
                  "%s: %d documents, errors %s" % (label, len(docs), client.errors()))
    host = server.url[len("rtsp://"):]
    for label, url, wanted in (("ffmpeg right", "rtsp://viewer:%s@%s" % (PASSWORD, host), True),
                               ("ffmpeg wrong", "rtsp://viewer:wrong@%s" % host, False),
                               ("ffmpeg none", server.url, False)):
        code, docs, err = ffmpeg_documents(env, url, "tcp", 1)
        if wanted:
            check(code == 0 and docs and is_full(docs[0]), "%s: exit %d, %d documents: %s" %
                  (label, code, len(docs), err))
        else:
            check(code != 0 and not docs and "401" in err, "%s: exit %d, %d documents: %s" %
                  (label, code, len(docs), err))
    code, _, rest = server.stop()
    check(code == 0, "authenticated server exit %d" % code)
    check(PASSWORD not in server.stderr() + rest and "x:y" not in server.stderr(),
          "a password appears in the server's output")


def case_access_refused(env):
    """Refusals at start: the credentials file open to others, a bad line,
    no credentials on an address other than loopback. Exit 2, one line, no
    secret quoted. --no-auth lets every client in."""
    cases = [
        ("readable by others", write_credentials(env, "loose", "viewer:%s\n" % PASSWORD, 0o644),
         [], "permissions"),
        ("readable by group", write_credentials(env, "group", "viewer:%s\n" % PASSWORD, 0o640),
         [], "permissions"),
        ("writable by others", write_credentials(env, "writable", "viewer:%s\n" % PASSWORD, 0o602),
         [], "permissions"),
        ("a line without colon", write_credentials(env, "nocolon", "viewer%s\n" % PASSWORD, 0o600),
         [], "line 1"),
        ("an empty password", write_credentials(env, "empty", "ok:pw\nviewer:\n", 0o600), [], "line 2"),
        ("no users", write_credentials(env, "none", "# nobody\n\n", 0o600), [], "no user"),
        ("missing file", env.path("missing"), [], "No such file"),
    ]
    for label, path, extra, said in cases:
        server = Server(env, "--credentials", path, *extra, expect_url=False)
        code, _, rest = server.stop(signal.SIGCONT)
        err = server.stderr()
        check(code == 2 and rest == "" and said in err and len(err.splitlines()) == 1,
              "credentials %s: exit %d, stdout %r, stderr %r" % (label, code, rest, err))
        check(PASSWORD not in err, "credentials %s: the password is quoted" % label)
    # Refused before anything listens: the wildcard addresses are not
    # loopback addresses.
    for address in ("0.0.0.0", "::"):
        server = Server(env, "--address", address, expect_url=False)
        code, _, rest = server.stop(signal.SIGCONT)
        check(code == 2 and "loopback" in server.stderr() and rest == "",
              "--address %s without credentials: exit %d, %r" % (address, code, server.stderr()))
    # --no-auth is what lets such an address past the options. A test
    # serves on 127.0.0.1 only, so the run is ended before anything listens
    # by a state file that does not exist: the options accept the address,
    # and the server fails at run time (exit 1, not the usage exit 2).
    missing = env.path("no-such.state")
    for address in ("0.0.0.0", "::"):
        server = Server(env, "--no-auth", "--address", address, "--state", missing,
                        expect_url=False)
        server.process.wait(TIMEOUT)
        code, _, rest = server.stop()
        check(code == 1 and "no-such.state" in server.stderr() and
              "loopback" not in server.stderr() and rest == "",
              "--no-auth --address %s: exit %d, %r" % (address, code, server.stderr()))
    # On loopback --no-auth changes nothing: the stream is served as always.
    server = Server(env, "--no-auth", "--state", os.path.join(env.args.examples, "idle.state"))
    client = Client(env, server.url, "--seconds", "1.5", "--probation", "0")
    client.finish()
    check(1 <= len(client.documents()) <= 2, "--no-auth: %d documents" % len(client.documents()))
    server.stop()


def case_many(env):
    """Ten clients over TCP at once; one is killed mid-stream; the other nine
    get every document in order, the same documents."""
    server = Server(env, "--speed", "1")
    nine = Client(env, server.url, "--sessions", "9", "--seconds", str(8 * env.slow))
    victim = subprocess.Popen(["gst-launch-1.0", "-q", "rtspsrc", "location=" + server.url,
                               "protocols=tcp", "latency=0", "!", "fakesink"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env.client_env())
    check(server.wait_for_line(r"client 10 playing|client \d+ playing.*", timeout=30) is not None,
          "clients did not start")
    check(nine.wait_for(moving), "no move seen")
    victim.send_signal(signal.SIGKILL)
    victim.wait()
    gone = server.wait_for_line(r"client \d+ gone", timeout=30 * env.slow)
    check(gone is not None, "the killed client was not noticed")
    records = nine.finish()
    check(not nine.errors(), "errors: %s" % nine.errors())
    sessions = [[r for r in records if r.get("session") == i and "document" in r] for i in range(9)]
    summaries = [r["summary"] for r in records if "summary" in r]
    check(len(summaries) == 9 and all(s["lost"] == 0 for s in summaries), "lost: %s" % summaries)
    # Each session's packets follow one another; from the point where all
    # nine had joined, all nine hold the same documents.
    start = max(s[0]["seq"] for s in sessions if s) if all(sessions) else None
    if check(start is not None, "a session received nothing"):
        tails = [[(d["seq"], d["document"]) for d in s if d["seq"] >= start] for s in sessions]
        check(all(t == tails[0] for t in tails), "the sessions received different documents")
        check(all(items(s[0]["document"]).keys() >= FULL for s in sessions),
              "a session did not start with a full status")
        after_kill = [d for d in sessions[0] if d["arrival"] > gone]
        check(after_kill and "IDLE" in after_kill[-1]["document"],
              "nothing arrived after the kill")
        earliest = min(sessions, key=lambda s: s[0]["seq"])
        check_scenario(env, [d["document"] for d in earliest], "many")
        print("9 sessions: %d documents each from the common start, %d after the kill" %
              (len(tails[0]), len(after_kill)))
    server.stop()


def case_sdp(env):
    """DESCRIBE: an m=application line and the ONVIF rtpmap, as the server
    writes it and as rtspsrc receives it; --mount sets the path."""
    server = Server(env, "--mount", "/cam1/ptz.meta")
    code, head, body = rtsp_request(server.url, "DESCRIBE", ["Accept: application/sdp"])
    check(code == 200 and re.search(r"Content-Type: *application/sdp", head, re.I),
          "DESCRIBE: %d\n%s" % (code, head))
    check(re.search(r"^m=application 0 RTP/AVP 96\r$", body, re.M),
          "no m=application line for pt 96:\n" + body)
    check(re.search(r"^a=rtpmap:96 vnd\.onvif\.metadata/90000\r$", body, re.M),
          "no ONVIF rtpmap:\n" + body)
    other = server.url.replace("/cam1/ptz.meta", "/ptz")
    code, _, _ = rtsp_request(other, "DESCRIBE", ["Accept: application/sdp"])
    check(code == 404, "DESCRIBE on another path: %d" % code)
    client = Client(env, server.url, "--sdp", "--seconds", "1")
    records = client.finish()
    sdp = [r["sdp"] for r in records if "sdp" in r]
    check(sdp and "a=rtpmap:96 vnd.onvif.metadata/90000" in sdp[0], "rtspsrc got SDP %s" % sdp)
    check(client.documents(), "rtspsrc received no document on the mount")
    server.stop()


def case_lifecycle(env):
    """The stream starts with the first client and stops after the last,
    also when the last is killed; stop signals end the server."""
    server = Server(env, "--speed", "2")
    check(server.wait_for_line("stream started", timeout=0.5) is None, "stream started without client")
    client = Client(env, server.url, "--seconds", "1")
    client.finish()
    check(server.wait_for_line("stream stopped", timeout=10 * env.slow) is not None,
          "stream did not stop after the last client:\n" + server.stderr())
    mark = time.time()
    client = Client(env, server.url, "--seconds", "1")
    client.finish()
    check(server.wait_for_line("stream started", after=mark) is not None, "stream did not restart")
    docs = client.documents()
    check(docs and is_full(docs[0]["document"]), "restarted stream: no full status first")
    mark = time.time()
    killed = subprocess.Popen(["gst-launch-1.0", "-q", "rtspsrc", "location=" + server.url,
                               "protocols=tcp", "!", "fakesink"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env.client_env())
    check(server.wait_for_line("playing", after=mark, timeout=30) is not None, "killed client never played")
    killed.send_signal(signal.SIGKILL)
    killed.wait()
    check(server.wait_for_line("stream stopped", after=mark, timeout=10 * env.slow) is not None,
          "stream did not stop after the killed last client:\n" + server.stderr())
    server.stop()
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        server = Server(env, "--speed", "2")
        client = Client(env, server.url, "--seconds", str(30 * env.slow))
        client.wait_for(lambda rs: any("document" in r for r in rs))
        code, took, rest = server.stop(signum)
        name = signal.Signals(signum).name
        check(code == 0 and rest == "", "%s: exit %d, stdout %r" % (name, code, rest))
        check("stream stopped" in server.stderr(), "%s: stream not stopped:\n%s" % (name, server.stderr()))
        print("%s: stopped in %.3f s" % (name, took))
        client.process.terminate()
        client.process.wait()


def case_usage(env):
    """Usage errors exit 2 with one line naming the option; a port that is
    taken exits 1."""
    cases = [
        (["--port", "65536"], "--port"),
        (["--port", "-1"], "--port"),
        (["--address", "localhost"], "--address"),
        (["--address", "127.0.0.1; rm -rf /"], "--address"),
        (["--mount", "ptz"], "--mount"),
        (["--mount", "/a b"], "--mount"),
        (["--mount", "/x\" ! filesink location=/tmp/x"], "--mount"),
        (["--refresh", "86401"], "--refresh"),
        (["--no-auth", "--credentials", "/nonexistent"], "exclude"),
        (["--speed", "1e-300"], "--speed"),
        (["--zoom-space", "PositionSpaceMillimeter"], "--zoom-space"),
        (["--state", ""], "--state"),
        (["surplus"], "surplus"),
    ]
    for options, said in cases:
        server = Server(env, *options, expect_url=False)
        code, _, rest = server.stop(signal.SIGCONT)
        err = server.stderr()
        check(code == 2 and rest == "" and said in err and len(err.splitlines()) == 1,
              "%s: exit %d, stdout %r, stderr %r" % (options, code, rest, err))
    first = Server(env, "--speed", "2")
    port = first.url.split(":")[2].split("/")[0]
    command = env.emulator + [env.args.tool, "--port", port]
    result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT,
                            env=env.program_env())
    check(result.returncode == 1 and result.stdout == "" and "cannot listen" in result.stderr,
          "port taken: exit %d, %r" % (result.returncode, result.stderr))
    first.stop()


def case_allocator(env):
    """The server starts itself again, in the same process and with the same
    arguments, with glibc's per-thread cache of freed blocks off
    (GLIBC_TUNABLES) and, on a GLib before 2.76, GLib's small blocks taken
    from malloc (G_SLICE=always-malloc): both grew the heap under a churn
    of clients. What the caller gives is kept."""
    if env.emulator:
        print("not under an emulator: the process seen is the emulator's")
        return
    old_glib = subprocess.run(["pkg-config", "--atleast-version=2.76", "glib-2.0"]).returncode != 0
    rows = (
        # (given G_SLICE, given GLIBC_TUNABLES, expected G_SLICE, expected GLIBC_TUNABLES)
        (None, None, b"always-malloc" if old_glib else None, b"glibc.malloc.tcache_count=0"),
        ("", "glibc.malloc.arena_max=2", b"", b"glibc.malloc.arena_max=2"),
    )
    for slices, tunables, want_slices, want_tunables in rows:
        label = "G_SLICE %r, GLIBC_TUNABLES %r" % (slices, tunables)
        server = Server(env, "--speed", "2", "--mount", "/again",
                        variables={"G_SLICE": slices, "GLIBC_TUNABLES": tunables})
        with open("/proc/%d/environ" % server.process.pid, "rb") as f:
            variables = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        check(variables.get(b"G_SLICE") == want_slices and
              variables.get(b"GLIBC_TUNABLES") == want_tunables,
              "%s given: the server runs with %r, %r" % (
                  label, variables.get(b"G_SLICE"), variables.get(b"GLIBC_TUNABLES")))
        check(server.url.endswith("/again"), "%s given: arguments lost, %s" % (label, server.url))
        client = Client(env, server.url, "--seconds", "1")
        client.finish()
        docs = client.documents()
        check(docs and is_full(docs[0]["document"]), "%s given: no full status" % label)
        code, _, rest = server.stop()
        check(code == 0 and rest == "", "%s given: exit %d, stdout %r" % (label, code, rest))


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    for name in ("tool", "client", "plugin-dir", "xmllint", "examples", "work-dir"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--schema", required=True, action="append")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lsan-suppressions", default=os.path.join(os.path.dirname(__file__),
                                                                    "lsan.supp"))
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](Env(args))
    return report()


if __name__ == "__main__":
    sys.exit(main())
