#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of wsptzmd-camera with real, unmodified clients.

Each case is one CTest test:
  camera_test.py --tool PATH --node-modules DIR --clients DIR --xmllint PATH
                 --onvif-dir DIR --work-dir DIR [--emulator CMDLINE] CASE

The ONVIF clients are the npm packages `onvif` (driven command by command
through onvif_driver.js) and `node-onvif`; the RTSP client is GStreamer's
rtspsrc (the harness's rtspsrc_client.py, which takes both tracks) and ffprobe. Every
camera listens on 127.0.0.1 with free ports and is found by the two URLs it
prints; every process is ended by its own id. Times only bound the waits:
the checks are about what each road shows.
"""

import argparse
import json
import math
import os
import random
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.dirname(HERE))
import harness  # noqa: E402
from harness import Env, check, report, utc_seconds, wait_for  # noqa: E402
from harness import rtsp_client  # noqa: E402

TT = "http://www.onvif.org/ver10/schema"
NS = {"tt": TT, "tptz": "http://www.onvif.org/ver20/ptz/wsdl",
      "trt": "http://www.onvif.org/ver10/media/wsdl"}
TIMEOUT = 60  # seconds; only a hung program comes near it
FOV_WIDE_DEG = 60.0  # the head's horizontal field of view at magnification 1
MAG_MAX = 20.0
ZOOM_MAX = 9999

RTSPSRC_CLIENT = os.path.join(os.path.dirname(HERE), "harness", "rtspsrc_client.py")
URLS = [r"http://127\.0\.0\.1:\d+/onvif/device_service", r"rtsp://127\.0\.0\.1:\d+/\S+"]


class Camera(harness.Server):
    """wsptzmd-camera running; its stderr collected."""

    def __init__(self, env, *options, expect_urls=True):
        command = env.command(env.args.tool, "--http-port", "0", "--rtsp-port", "0", *options)
        super().__init__(command, env.program_env(), urls=URLS if expect_urls else (),
                         name="camera", timeout=TIMEOUT * env.slow)
        self.env = env
        self.device_url = self.stream_url = None
        if expect_urls:
            self.device_url, self.stream_url = (m.group(0) for m in self.urls)
        # The head started just before the URLs were printed: its clock.
        self.started = time.time()


class Driver:
    """The npm `onvif` package, one command at a time (onvif_driver.js)."""

    def __init__(self, env, url, user=None, password=None, digest_only=False):
        command = ["node", os.path.join(env.args.clients, "onvif_driver.js"), url]
        if user is not None:
            command += [user, password] + (["digest"] if digest_only else [])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env.client_env())
        self.hello = self._answer()

    def _answer(self):
        got = []
        reader = threading.Thread(target=lambda: got.append(self.process.stdout.readline()))
        reader.start()
        reader.join(TIMEOUT)
        if not got or not got[0]:
            return {"error": "the driver said nothing; stderr: %s" % self._stderr_so_far()}
        return json.loads(got[0])

    def _stderr_so_far(self):
        if self.process.poll() is None:
            return "(running)"
        return self.process.stderr.read()[-2000:]

    @property
    def connected(self):
        return bool(self.hello.get("connected"))

    def call(self, op, args=None):
        command = {"op": op}
        if args is not None:
            command["args"] = args
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return self._answer()

    def request(self, service, body):
        self.process.stdin.write(json.dumps({"op": "request", "service": service, "body": body}) + "\n")
        self.process.stdin.flush()
        return self._answer()

    def ok(self, op, args=None):
        result = self.call(op, args)
        check(result.get("error") is None, "%s: %s" % (op, result.get("error")))
        return result

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Track:
    """An rtspsrc_client.py client taking the stream; its records kept."""

    def __init__(self, env, url, sessions=1, seconds=30, user=None, password=None):
        command = ["/usr/bin/python3", RTSPSRC_CLIENT, url,
                   "--sessions", str(sessions), "--seconds", str(seconds)]
        if user is not None:
            command += ["--user", user, "--password", password]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env.client_env())
        self.records = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            record = json.loads(line)
            with self.lock:
                self.records.append(record)

    def of(self, kind, session=0):
        with self.lock:
            return [r for r in self.records if r.get("session") == session and kind in r]

    def documents(self, session=0):
        return [r["document"] for r in self.of("document", session)]

    def wait_for(self, predicate, timeout=TIMEOUT):
        """Whether `predicate` holds within `timeout`, or by the client's end."""
        def seen():
            if self.process.poll() is not None:
                self.reader.join(5)
                return (bool(predicate()),)
            return (True,) if predicate() else None

        return (wait_for(seen, timeout, poll=0.05) or (False,))[0]

    def finish(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(TIMEOUT)
        return self.process.stderr.read()


# What each road shows

def plain_tree(text):
    """The XML with every prefix taken off its names: the npm package hands over the
    answer with its namespace declarations removed, so names are matched locally."""
    text = re.sub(r"<(/?)[\w.-]+:", r"<\1", text)
    text = re.sub(r"\sxmlns(:[\w.-]+)?=\"[^\"]*\"", "", text)
    return ET.fromstring(text.encode("utf-8"))


def status_items(status):
    """The items of a PTZStatus element: name -> attribute texts or status word."""
    found = {}
    if status is None:
        return found
    for path, name in (("Position/PanTilt", "pantilt"), ("Position/Zoom", "zoom")):
        e = status.find(path)
        if e is not None:
            found[name] = (e.get("x"), e.get("y"), e.get("space"))
    for path, name in (("MoveStatus/PanTilt", "pantilt_status"), ("MoveStatus/Zoom", "zoom_status")):
        e = status.find(path)
        if e is not None:
            found[name] = e.text
    return found


def document_items(document):
    try:
        ET.fromstring(document.encode("utf-8"))
    except ET.ParseError as error:
        check(False, "document not well-formed (%s):\n%s" % (error, document))
        return {}
    return status_items(plain_tree(document).find(".//PTZStatus"))


def answer_status(result):
    """The items of a GetStatus answer, as the package received it."""
    xml = result.get("xml")
    if not check(xml, "GetStatus: no answer (%s)" % result.get("error")):
        return {}
    return status_items(plain_tree(xml).find(".//PTZStatus"))


def track_view(documents):
    """What a client knows from the documents: the full status, changes applied."""
    view = {}
    for d in documents:
        view.update(document_items(d))
    return view


FULL = {"pantilt", "zoom", "pantilt_status", "zoom_status"}


def wait_status(driver, predicate, timeout=TIMEOUT):
    """GetStatus's items once `predicate` holds of them, or None."""
    def status():
        items = answer_status(driver.call("getStatus", {}))
        return items if predicate(items) else None

    return wait_for(status, timeout, poll=0.1)


def idle(items):
    return items.get("pantilt_status") == "IDLE" and items.get("zoom_status") == "IDLE"


def moving(items):
    return "MOVING" in (items.get("pantilt_status"), items.get("zoom_status"))


def generic_pan_deg(items):
    return float(items["pantilt"][0]) * 180.0


def magnification(items):
    return 1 + float(items["zoom"][0]) * (MAG_MAX - 1)


# The cases

def case_usage(env):
    """Bad command lines end with status 2 and one line naming the option."""
    table = [
        (["--video", "vp8"], "--video"),
        (["--http-port", "70000"], "--http-port"),
        (["--rtsp-port", "x"], "--rtsp-port"),
        (["--address", "localhost"], "--address"),
        (["--address", "0.0.0.0"], "--credentials FILE"),
        (["--no-auth", "--credentials", env.path("users")], "exclude each other"),
        (["--http-port", "9000", "--rtsp-port", "9000"], "two ports"),
        (["--state", env.path("state")], "--state"),
        (["--allow-basic", "10.0.0.0/33"], "--allow-basic"),
        (["--preset", "home=0,0"], "--preset"),
        (["--preset", "home=0,-95,1"], "--preset"),
        (["--preset", "home=0,0,0.5"], "--preset"),
        (["--preset", "=0,0,1"], "--preset"),
        (["--preset", "a=0,0,1", "--preset", "a=1,1,1"], "twice"),
        ([a for i in range(33) for a in ("--preset", "p%d=0,0,1" % i)], "at most 32"),
        (["--fault-status-lag", "0"], "--fault-status-lag"),
        (["--mac", "01:00:5e:00:00:01"], "--mac"),
        (["--mac", "02:00:5e:10:00"], "--mac"),
        (["--scope", "no scheme"], "--scope"),
        (["--serial", ""], "--serial"),
        (["--name", "x" * 65], "--name"),
        (["--video-size", "641x360"], "--video-size"),
        (["--video-size", "4096x2160"], "--video-size"),
        (["--video-size", "640"], "--video-size"),
        (["--video-rate", "0"], "--video-rate"),
        (["--video-rate", "60"], "--video-rate"),
        (["--video", "none", "--video-size", "640x360"], "--video none"),
    ]
    for options, needle in table:
        command = env.emulator + [env.args.tool] + options
        result = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT,
                                env=env.program_env())
        lines = result.stderr.splitlines()
        check(result.returncode == 2 and result.stdout == "" and len(lines) == 1 and needle in lines[0],
              "%s: status %d, stdout %r, stderr %r" % (options, result.returncode, result.stdout,
                                                      result.stderr))


def case_signals(env):
    """SIGINT, SIGTERM and SIGHUP end it within a second, with status 0 and no more output."""
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        camera = Camera(env, "--video", "none")
        driver = Driver(env, camera.device_url)
        check(driver.connected, "%s: client did not connect: %s" % (signum.name, driver.hello))
        driver.close()
        code, took, rest = camera.stop(signum)
        check(code == 0 and rest == "", "%s: status %d, stdout %r" % (signum.name, code, rest))
        check(took < 1.0 * env.slow, "%s: took %.2f s to stop" % (signum.name, took))
    # A signal sent the moment the URLs are read ends the run as cleanly:
    # the camera takes its stop signals before it says it is ready.
    for n in range(5):
        camera = Camera(env, "--video", "none")
        code, _, rest = camera.stop(signal.SIGTERM)
        check(code == 0 and rest == "", "SIGTERM at once, start %d: status %d" % (n, code))


def case_video(env):
    """The profile's stream: H.264 video and the metadata track, each with its own SSRC and
    RTCP sender reports; ffprobe reads the video; --video none serves the metadata alone."""
    camera = Camera(env)
    track = Track(env, camera.stream_url, seconds=12)
    # A track sends reports while it sends packets: keep the head moving.
    driver = Driver(env, camera.device_url)
    check(driver.connected, "client did not connect: %s" % driver.hello)
    driver.ok("continuousMove", {"x": 0.2, "y": 0.1, "zoom": 0.05, "timeout": 15000})
    track.wait_for(lambda: track.of("summary"), 20)
    track.finish()
    driver.close()
    tracks = [r["track"] for r in track.of("track")]
    encodings = sorted((t["media"], t["encoding"]) for t in tracks)
    check(encodings == [("application", "VND.ONVIF.METADATA"), ("video", "H264")],
          "tracks: %s" % tracks)
    ssrcs = {t["ssrc"] for t in tracks}
    check(len(ssrcs) == 2 and None not in ssrcs, "SSRCs not two distinct ones: %s" % tracks)
    summary = track.of("summary")[0]["summary"]
    check(summary["video_packets"] > 0 and summary["documents"] > 0, "summary: %s" % summary)
    check(set(summary["sender_reports"]) == ssrcs,
          "sender reports from %s, streams %s" % (summary["sender_reports"], ssrcs))
    probe = subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                            "stream=codec_type,codec_name,width,height", "-of", "json",
                            camera.stream_url], capture_output=True, text=True, timeout=TIMEOUT)
    streams = json.loads(probe.stdout or "{}").get("streams", [])
    video = [s for s in streams if s.get("codec_type") == "video"]
    check(len(video) == 1 and video[0].get("codec_name") == "h264",
          "ffprobe: %s %s" % (streams, probe.stderr[-500:]))
    camera.stop()

    camera = Camera(env, "--video", "none")
    track = Track(env, camera.stream_url, seconds=3)
    track.wait_for(lambda: track.of("summary"), 10)
    track.finish()
    tracks = [r["track"] for r in track.of("track")]
    check([t["media"] for t in tracks] == ["application"], "--video none: tracks %s" % tracks)
    camera.stop()


def validate(env, documents, label):
    if not check(documents, "%s: no documents to validate" % label):
        return
    folder = env.path("documents-" + label)
    os.makedirs(folder, exist_ok=True)
    files = []
    for i, d in enumerate(documents):
        name = os.path.join(folder, "%04d.xml" % i)
        with open(name, "w", encoding="utf-8") as f:
            f.write(d)
        files.append(name)
    schema = os.path.join(env.args.onvif_dir, "ver10", "schema", "metadatastream.xsd")
    result = subprocess.run([env.args.xmllint, "--nonet", "--noout", "--schema", schema] + files,
                            capture_output=True, text=True, timeout=TIMEOUT,
                            env=dict(os.environ, XML_CATALOG_FILES=os.path.join(
                                env.args.onvif_dir, "catalog.xml")))
    check(result.returncode == 0, "%s: documents do not validate against ONVIF's schema:\n%s"
          % (label, result.stderr[-2000:]))


def settle_and_compare(env, driver, track, label):
    """Waits until both roads show the head at rest, then compares them digit for digit."""
    status = wait_status(driver, idle, 20 * env.slow)
    if not check(status, "%s: GetStatus never showed IDLE" % label):
        return
    status = answer_status(driver.call("getStatus", {}))
    # The track samples at the device's rate: the head's last change is on
    # its way for a sample or two.
    track.wait_for(lambda: track_view(track.documents()) == status, 5 * env.slow)
    view = track_view(track.documents())
    check(FULL <= set(status), "%s: GetStatus not a full status: %s" % (label, status))
    check(view == status, "%s: the roads differ:\n  GetStatus %s\n  track     %s" % (label, status, view))


def watch_move(env, driver, track, label, start):
    """Runs `start` (a move), and checks both roads show MOVING while it runs."""
    seen_before = len(track.documents())
    start()
    during = wait_status(driver, moving, 5 * env.slow)
    check(during, "%s: GetStatus never showed MOVING" % label)
    check(track.wait_for(lambda: any(moving(document_items(d))
                                     for d in track.documents()[seen_before:]), 5 * env.slow),
          "%s: the track never showed MOVING" % label)


def case_roads(env):
    """GetStatus and the metadata track show the same position to the digit after every move;
    MOVING while the head moves, IDLE once it has settled, on both."""
    camera = Camera(env)
    track = Track(env, camera.stream_url, seconds=120)
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    check(track.wait_for(lambda: track.of("playing"), 10 * env.slow), "the stream is not playing")
    # As a client that joins does: a full status to start from, once the
    # join's own has come.
    track.wait_for(lambda: track.documents(), 5 * env.slow)
    driver.ok("setSynchronizationPoint", {})
    check(track.wait_for(lambda: track.documents(), 5 * env.slow), "no document on the track")
    settle_and_compare(env, driver, track, "at rest")

    moves = [
        ("absolute move", lambda: driver.ok("absoluteMove", {"x": 0.5, "y": -0.25, "zoom": 0.3})),
        ("absolute move across 180", lambda: driver.ok("absoluteMove", {"x": -0.9, "y": 0.1, "zoom": 0})),
        ("relative move", lambda: driver.ok("relativeMove", {"x": -0.2, "y": 0.05, "zoom": 0.2})),
        ("continuous move and stop", lambda: (driver.ok("continuousMove", {"x": 0.6, "y": -0.3, "zoom": 0.4}),
                                              # the move's length: a second
                                              time.sleep(1.0), driver.ok("stop", {"panTilt": True, "zoom": True}))),
    ]
    for label, start in moves:
        watch_move(env, driver, track, label, start)
        settle_and_compare(env, driver, track, label)

    preset = driver.ok("setPreset", {"presetName": "door"})
    token = (preset.get("data") or {}).get("presetToken") if isinstance(preset.get("data"), dict) else None
    m = re.search(r"<[^>]*PresetToken>([^<]+)<", preset.get("xml") or "")
    token = token or (m.group(1) if m else None)
    if check(token, "SetPreset returned no token: %s" % preset):
        driver.ok("absoluteMove", {"x": 0.1, "y": 0.1, "zoom": 0.8})
        wait_status(driver, idle, 20 * env.slow)
        watch_move(env, driver, track, "go to preset",
                   lambda: driver.ok("gotoPreset", {"preset": token}))
        settle_and_compare(env, driver, track, "go to preset")
    driver.close()
    track.finish()
    validate(env, track.documents(), "roads")
    camera.stop()


def view_after(track, moment, timeout):
    """What a client of the track knows at the first document sampled after `moment` (the
    documents carry only what changed), or None when none came."""
    def upto():
        documents = track.documents()
        for i, d in enumerate(documents):
            if (utc_seconds(d) or 0) > moment:
                return documents[:i + 1]
        return None
    track.wait_for(lambda: upto() is not None, timeout)
    documents = upto()
    return track_view(documents) if documents else None


PT_FOV = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"
PTZ_WSDL = "http://www.onvif.org/ver20/ptz/wsdl"


def case_truth(env):
    """The first GetStatus after each kind of command's reply shows MOVING, and so does the
    first metadata document sampled after it: the camera publishes a command before it
    answers."""
    camera = Camera(env, "--preset", "door=-60,10,2")
    track = Track(env, camera.stream_url, seconds=120)
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    check(track.wait_for(lambda: track.of("playing"), 10 * env.slow), "the stream is not playing")
    presets = driver.ok("getPresets", {}).get("data") or {}
    door = presets.get("door") if isinstance(presets, dict) else None
    check(door, "GetPresets does not list the preset given at start: %s" % presets)
    home = '<GotoHomePosition xmlns="%s"><ProfileToken>%s</ProfileToken></GotoHomePosition>' % (
        PTZ_WSDL, driver.hello["profiles"][0])
    moves = [
        ("absolute", lambda: driver.ok("absoluteMove", {"x": 0.5, "y": -0.25, "zoom": 0.3})),
        ("absolute, zoom only", lambda: driver.ok("absoluteMove", {"zoom": 0.6, "onlySendZoom": True})),
        ("relative, generic space", lambda: driver.ok("relativeMove", {"x": -0.1, "y": 0.05})),
        ("relative, field of view", lambda: driver.ok("relativeMove", {"x": 0.5, "y": 0, "xyspace": PT_FOV})),
        ("continuous", lambda: driver.ok("continuousMove", {"x": 0.3, "y": 0, "zoom": 0, "timeout": 1000})),
        ("preset", lambda: driver.ok("gotoPreset", {"preset": door})),
        ("home", lambda: driver.request("ptz", home)),
    ]
    for label, move in moves:
        check(wait_status(driver, idle, 20 * env.slow), "%s: the head never came to rest" % label)
        before = answer_status(driver.call("getStatus", {}))
        answer = move()
        replied = time.time()
        check(answer.get("error") is None, "%s: %s" % (label, answer.get("error")))
        first = answer_status(driver.call("getStatus", {}))
        check(moving(first), "%s: the first GetStatus after the reply shows %s (before: %s)"
              % (label, first, before))
        view = view_after(track, replied, 5 * env.slow)
        check(view and moving(view), "%s: the track at its first document after the reply: %s"
              % (label, view))
    driver.close()
    track.finish()
    camera.stop()


def case_refusals(env):
    """A move the head cannot make is answered with ONVIF's invalid-argument fault and leaves
    the head where it was; numbers are read as xs:float reads them."""
    camera = Camera(env, "--video", "none")
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    at_rest = answer_status(driver.ok("getStatus", {}))
    refused = [
        # (what, method, arguments, subcode the fault names)
        ("zero speed", "absoluteMove", {"x": 0.5, "y": 0, "speed": {"x": 0, "y": 0}}, "InvalidSpeed"),
        ("vanishing speed", "absoluteMove", {"x": 0.5, "y": 0, "speed": {"x": 4.9e-324, "y": 0}},
         "InvalidSpeed"),
        ("speed too small to plan", "relativeMove", {"x": 0.5, "y": 0, "speed": {"x": 1e-30, "y": 0}},
         "InvalidSpeed"),
        ("zero zoom speed", "absoluteMove", {"zoom": 0.5, "onlySendZoom": True, "speed": {"zoom": 0}},
         "InvalidSpeed"),
        ("hexadecimal", "absoluteMove", {"x": "0x1p-2", "y": 0}, "InvalidArgs"),
        ("infinite", "absoluteMove", {"x": "INF", "y": 0}, "InvalidArgs"),
    ]
    for label, method, args, subcode in refused:
        answer = driver.call(method, args)
        check(answer.get("error") is not None and "ter:%s" % subcode in (answer.get("xml") or ""),
              "%s: not answered ter:%s: %s" % (label, subcode, answer))
        now = answer_status(driver.call("getStatus", {}))
        check(now == dict(at_rest), "%s: the head moved: %s -> %s" % (label, at_rest, now))
    # A slow move that ends within the head's plan is taken.
    answer = driver.call("relativeMove", {"x": 0.001, "y": 0, "speed": {"x": 0.01, "y": 0.01}})
    check(answer.get("error") is None, "slow move: %s" % answer)
    check(wait_status(driver, idle, 20 * env.slow), "the slow move never ended")
    driver.close()
    camera.stop()


def case_lag(env):
    """With --fault-status-lag the first GetStatus after a move still shows the head at rest
    where it was, and the move shows later."""
    camera = Camera(env, "--video", "none", "--fault-status-lag", "1500")
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    before = wait_status(driver, idle, 20 * env.slow)
    sent = time.time()
    driver.ok("absoluteMove", {"x": 0.4, "y": 0.1, "zoom": 0.2})
    first = answer_status(driver.call("getStatus", {}))
    # Only a reply later than the lag could show the move.
    if time.time() - sent < 1.2:
        check(first == before, "the first GetStatus is not stale: %s, before %s" % (first, before))
    later = wait_status(driver, moving, 10 * env.slow)
    check(later and time.time() - sent >= 1.3, "MOVING showed %.2f s after the move"
          % (time.time() - sent))
    settled = wait_status(driver, lambda i: idle(i) and i.get("pantilt", ("",))[0] == "0.400000",
                          20 * env.slow)
    check(settled, "the lagged status never reached the target")
    driver.close()
    camera.stop()


def case_fov(env):
    """A RelativeMove to x = 1 in the field-of-view space turns the head by half its horizontal
    field of view: 30 degrees wide, 30/magnification zoomed in."""
    # The field-of-view space is the view of the video track.
    camera = Camera(env)
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    fov_space = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"
    for zoom in (0.0, 0.5):
        driver.ok("absoluteMove", {"x": 0.1, "y": 0, "zoom": zoom})
        wait_status(driver, moving, 5 * env.slow)
        before = wait_status(driver, idle, 20 * env.slow)
        mag = magnification(before)
        driver.ok("relativeMove", {"x": 1, "y": 0, "xyspace": fov_space})
        wait_status(driver, moving, 5 * env.slow)
        after = wait_status(driver, idle, 20 * env.slow)
        if not check(after, "zoom %s: never settled" % zoom):
            continue
        turned = generic_pan_deg(after) - generic_pan_deg(before)
        expected = FOV_WIDE_DEG / mag / 2
        check(math.isclose(turned, expected, abs_tol=0.01),
              "zoom %s (x%.3f): turned %.4f degrees, not %.4f" % (zoom, mag, turned, expected))
        check(after["pantilt"][1] == before["pantilt"][1],
              "zoom %s: the tilt changed: %s -> %s" % (zoom, before["pantilt"], after["pantilt"]))
    driver.close()
    camera.stop()


def metadata_configuration(driver):
    """The profile's metadata configuration, as a tree without prefixes."""
    answer = driver.request("media", '<GetMetadataConfigurations xmlns="%s"/>' % NS["trt"])
    check(answer.get("error") is None, "GetMetadataConfigurations: %s" % answer.get("error"))
    return plain_tree(answer.get("xml") or "<x/>").find(".//Configurations")


def set_metadata_filter(driver, status, position):
    config = metadata_configuration(driver)
    if not check(config is not None, "no metadata configuration"):
        return None
    ptz = config.find("PTZStatus")
    if ptz is None:
        ptz = ET.SubElement(config, "PTZStatus")
        ET.SubElement(ptz, "Status")
        ET.SubElement(ptz, "Position")
    ptz.find("Status").text = "true" if status else "false"
    ptz.find("Position").text = "true" if position else "false"
    # Back into ONVIF's names: the configuration's children are of the schema.
    def qualify(element, namespace):
        element.tag = "{%s}%s" % (namespace, element.tag)
        for child in element:
            qualify(child, TT)
    qualify(config, NS["trt"])
    config.tag = "{%s}Configuration" % NS["trt"]
    body = ('<SetMetadataConfiguration xmlns="%s">%s<ForcePersistence>false</ForcePersistence>'
            '</SetMetadataConfiguration>' % (NS["trt"], ET.tostring(config, encoding="unicode")))
    answer = driver.request("media", body)
    check(answer.get("error") is None, "SetMetadataConfiguration: %s" % answer.get("error"))
    return time.time()


def case_filter(env):
    """SetMetadataConfiguration with only Status: the track's next documents carry no
    position, and the first of them is a full status under the new filter."""
    camera = Camera(env, "--video", "none")
    track = Track(env, camera.stream_url, seconds=60)
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    check(track.wait_for(lambda: track.of("playing"), 10 * env.slow), "the stream is not playing")
    # The head rests: once the join's full status has come nothing is on
    # its way, so whatever comes from now on comes under the new filter.
    track.wait_for(lambda: track.documents(), 5 * env.slow)
    before_change = time.time()
    set_metadata_filter(driver, status=True, position=False)
    config = metadata_configuration(driver)
    check(config is not None and config.findtext("PTZStatus/Position") == "false",
          "GetMetadataConfigurations does not show the new filter")
    # The change's own full status first, then a move under the new filter.
    track.wait_for(lambda: any(r["arrival"] > before_change for r in track.of("document")),
                   5 * env.slow)
    driver.ok("absoluteMove", {"x": -0.4, "y": 0.2, "zoom": 0.5})
    check(wait_status(driver, moving, 5 * env.slow), "the head did not move")
    wait_status(driver, idle, 20 * env.slow)
    # The end of the move is on its way for a sample or two.
    track.wait_for(lambda: idle(track_view(track.documents())), 5 * env.slow)
    after = [r for r in track.of("document") if r["arrival"] > before_change]
    if not check(after, "no documents after the change"):
        return
    for r in after:
        items = document_items(r["document"])
        check("pantilt" not in items and "zoom" not in items,
              "a document after the change carries a position:\n%s" % r["document"])
    check(set(document_items(after[0]["document"])) == {"pantilt_status", "zoom_status"},
          "the first document under the new filter is not its full status:\n%s" % after[0]["document"])
    check(any(moving(document_items(r["document"])) for r in after), "no MOVING under the new filter")
    validate(env, [r["document"] for r in after], "filter")
    driver.close()
    track.finish()
    camera.stop()


def case_sync(env):
    """SetSynchronizationPoint: every session's next document is a full status."""
    camera = Camera(env, "--video", "none")
    sessions = 3
    track = Track(env, camera.stream_url, sessions=sessions, seconds=60)
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    # Sessions that join a running stream of a head at rest may see nothing
    # until something changes: wait until each has its track set up.
    check(track.wait_for(lambda: all(track.of("playing", s) for s in range(sessions)), 10 * env.slow),
          "not every session is playing: %s" % track.records[:6])
    for round_ in range(2):
        # The head at rest sends nothing new once each session has its
        # join's full status: what comes now comes from the request.
        track.wait_for(lambda: all(track.documents(s) for s in range(sessions)), 5 * env.slow)
        counts = [len(track.documents(s)) for s in range(sessions)]
        driver.ok("setSynchronizationPoint", {})
        for s in range(sessions):
            got = track.wait_for(lambda: len(track.documents(s)) > counts[s], 5 * env.slow)
            if check(got, "round %d, session %d: nothing after SetSynchronizationPoint" % (round_, s)):
                items = document_items(track.documents(s)[counts[s]])
                check(FULL <= set(items), "round %d, session %d: not a full status: %s"
                      % (round_, s, items))
    driver.close()
    track.finish()
    camera.stop()


def case_faults(env):
    """The simulated faults reach both roads alike: during an outage, and while the head
    reports an unusable pan status, GetStatus answers a receiver fault and the track sends
    nothing; after each, both show the same status again."""
    # The periods, and the moments they are looked at, stretch with the
    # emulator, whose camera answers more slowly.
    k = env.slow
    camera = Camera(env, "--video", "none", "--fault-outage", "%d:%d" % (2 * k, 2 * k),
                    "--fault-pan-status", "%d:%d" % (6 * k, 3 * k))
    track = Track(env, camera.stream_url, seconds=60)
    driver = Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return
    check(track.wait_for(lambda: track.of("playing"), 10 * env.slow), "the stream is not playing")

    def at(seconds):
        """Waits until `seconds` of the camera's clock (the fault periods' clock)."""
        delay = camera.started + seconds * k - time.time()
        if delay > 0:
            time.sleep(delay)

    at(2.8)
    answer = driver.call("getStatus", {})
    check(answer.get("error") and "NoStatus" in (answer.get("xml") or ""),
          "GetStatus during the outage: %s" % answer)
    # The head still takes commands: where it went shows on both roads after.
    driver.ok("absoluteMove", {"x": 0.3, "y": -0.1, "zoom": 0.2})
    count = len(track.documents())
    at(3.6)
    check(len(track.documents()) == count, "the track sent during the outage")
    at(5.0)
    settle_and_compare(env, driver, track, "after the outage")
    check(track_view(track.documents()).get("pantilt", ("",))[0] == "0.300000",
          "the track does not show the move made during the outage")
    # The library renders no status with an unusable move status: neither
    # road shows one while the fault lasts, and both agree once it is over.
    at(7.0)
    answer = driver.call("getStatus", {})
    check(answer.get("error") and "NoStatus" in (answer.get("xml") or ""),
          "GetStatus during the pan-status fault: %s" % answer)
    driver.ok("absoluteMove", {"x": -0.2, "y": 0.1, "zoom": 0})
    count = len(track.documents())
    at(8.0)
    check(len(track.documents()) == count, "the track sent during the pan-status fault")
    at(9.5)
    settle_and_compare(env, driver, track, "after the pan-status fault")
    check(track_view(track.documents()).get("pantilt", ("",))[0] == "-0.200000",
          "the track does not show the move made during the pan-status fault")
    driver.close()
    track.finish()
    camera.stop()


def case_clients(env):
    """Both npm clients connect, list profiles, get the stream URI and the status, and move
    the head."""
    camera = Camera(env, "--video", "none")
    driver = Driver(env, camera.device_url)
    if check(driver.connected, "onvif: did not connect: %s" % driver.hello):
        check(len(driver.hello["profiles"]) == 1, "onvif: profiles %s" % driver.hello["profiles"])
        uri = driver.ok("getStreamUri", {"protocol": "RTSP"})
        check((uri.get("data") or {}).get("uri") == camera.stream_url,
              "onvif: stream URI %s, camera printed %s" % (uri.get("data"), camera.stream_url))
        start = answer_status(driver.ok("getStatus", {}))
        check(FULL <= set(start), "onvif: GetStatus %s" % start)
        driver.ok("absoluteMove", {"x": 0.25, "y": 0.5, "zoom": 0.1})
        moved = wait_status(driver, lambda i: idle(i) and i.get("pantilt", ("", ""))[:2] == ("0.250000", "0.500000"),
                            20 * env.slow)
        check(moved, "onvif: the head did not reach x 0.25 y 0.5: %s"
              % answer_status(driver.call("getStatus", {})))
        presets = driver.ok("getPresets", {})
        check(presets.get("error") is None, "onvif: GetPresets")
    driver.close()

    result = subprocess.run(["node", os.path.join(env.args.clients, "node_onvif_check.js"),
                             camera.device_url], capture_output=True, text=True,
                            timeout=TIMEOUT, env=env.client_env())
    record = json.loads(result.stdout.strip().splitlines()[-1]) if result.stdout.strip() else {}
    if check(record.get("ok"), "node-onvif: %s %s" % (record, result.stderr[-1000:])):
        check(record["profiles"] == 1 and record["stream"] == camera.stream_url,
              "node-onvif: profiles %s, stream %s" % (record["profiles"], record["stream"]))
        check(record["moving"] and "MOVING" in json.dumps(record["moving"]),
              "node-onvif: not MOVING during the continuous move: %s" % record["moving"])
        check("IDLE" in json.dumps(record["stopped"]) and "MOVING" not in json.dumps(record["stopped"]),
              "node-onvif: not IDLE after the stop: %s" % record["stopped"])
    camera.stop()


def play_tracks(env, url, streams):
    """A raw client over TCP that sets up `streams` (paths after the content base), the n-th
    on interleaved channels 2n and 2n+1, and plays them; None after a failed check."""
    conn = rtsp_client.Connection.to(url, timeout=TIMEOUT)
    try:
        described = conn.expect("DESCRIBE", url, [("Accept", "application/sdp")])
        base = described.header("content-base") or url + "/"
        session = []
        for n, stream in enumerate(streams):
            setup = conn.expect("SETUP", base + stream, [
                ("Transport", "RTP/AVP/TCP;unicast;interleaved=%d-%d" % (2 * n, 2 * n + 1))] +
                [("Session", s) for s in session[:1]])
            session.append(setup.session())
        conn.expect("PLAY", base, [("Session", session[0])])
        return conn
    except RuntimeError as error:
        check(False, "%s alone: %s" % (" and ".join(streams), error))
        conn.close()
        return None


def case_tracks(env):
    """A client may set up one track of the profile's stream alone, as a recorder of the video
    or an analytics client of the metadata does: each is served, the shared stream runs on for
    both, and a client of both tracks joins it later and gets video and a full status."""
    camera = Camera(env)
    metadata = play_tracks(env, camera.stream_url, ["stream=1"])
    video = play_tracks(env, camera.stream_url, ["stream=0"])
    if metadata:
        check(metadata.frames_within(0, 2 * env.slow) > 0, "metadata alone: no document")
    if video:
        check(video.frames_within(0, 1 * env.slow) > 0, "video alone: no packets")
    both = play_tracks(env, camera.stream_url, ["stream=0", "stream=1"])
    if both:
        both.frames_within(0, 2 * env.slow)
        check(both.frames.get(0, 0) > 0 and both.frames.get(2, 0) > 0,
              "a client of both tracks beside them: packets by channel %s" % both.frames)
    if video:
        check(video.frames_within(0, 1 * env.slow) > 0, "video alone: no packets at the end")
    for conn in (metadata, video, both):
        if conn:
            conn.close()
    stopped = [line for line in camera.stderr().splitlines()
               if "stream stopped" in line or "error from" in line]
    check(not stopped, "the stream stopped while its clients played: %s" % stopped)
    camera.stop()


def case_auth(env):
    """With a credentials file the right user gets in on both roads; a wrong password or
    none is refused by the services and by RTSP, and nothing of the secret is printed."""
    users = env.credentials("# users\noperator:s3cret-pass\n")
    camera = Camera(env, "--video", "none", "--credentials", users)
    for how, digest_only in (("WS-Security", False), ("HTTP Digest", True)):
        good = Driver(env, camera.device_url, "operator", "s3cret-pass", digest_only)
        if check(good.connected, "right credentials, %s: not connected: %s" % (how, good.hello)):
            check(FULL <= set(answer_status(good.ok("getStatus", {}))),
                  "right credentials, %s: no status" % how)
            for _ in range(3):
                check(good.call("getPresets", {}).get("error") is None,
                      "right credentials, %s: GetPresets refused" % how)
        good.close()
        bad = Driver(env, camera.device_url, "operator", "guess", digest_only)
        check(not bad.connected or bad.call("getStatus", {}).get("error") is not None,
              "wrong password, %s: GetStatus answered" % how)
        bad.close()
    for label, user, password in (("wrong password", "operator", "guess"),
                                  ("unknown user", "nobody", "s3cret-pass"),
                                  ("no credentials", None, None)):
        bad = Driver(env, camera.device_url, user, password)
        if bad.connected:
            answer = bad.call("getStatus", {})
            check(answer.get("error") is not None and "PTZStatus" not in (answer.get("xml") or ""),
                  "%s: GetStatus answered: %s" % (label, answer))
            check(not bad.call("absoluteMove", {"x": 0.5}).get("error") is None,
                  "%s: AbsoluteMove accepted" % label)
        bad.close()
    result = subprocess.run(["node", os.path.join(env.args.clients, "node_onvif_check.js"),
                             camera.device_url, "operator", "guess"],
                            capture_output=True, text=True, timeout=TIMEOUT, env=env.client_env())
    check('"ok":false' in result.stdout, "node-onvif with a wrong password: %s" % result.stdout)
    result = subprocess.run(["node", os.path.join(env.args.clients, "node_onvif_check.js"),
                             camera.device_url, "operator", "s3cret-pass"],
                            capture_output=True, text=True, timeout=TIMEOUT, env=env.client_env())
    check('"ok":true' in result.stdout, "node-onvif with the right password: %s" % result.stdout[-500:])

    for label, user, password, allowed in (("right", "operator", "s3cret-pass", True),
                                           ("wrong", "operator", "guess", False),
                                           ("none", None, None, False)):
        track = Track(env, camera.stream_url, seconds=4, user=user, password=password)
        track.wait_for(lambda: track.of("summary"), 10 * env.slow)
        track.finish()
        got = bool(track.documents())
        check(got == allowed, "RTSP with %s credentials: documents %s" % (label, got))
    code, _, rest = camera.stop()
    check("s3cret" not in camera.stderr() + rest, "the password shows in the output")
    check(code == 0, "status %d" % code)


# Identity and video format

USER, PASSWORD = "operator", "s3cret-pass"


def zeep_clients(env, camera, session=None):
    """zeep on ONVIF's own service descriptions, every answer checked against them."""
    sys.path.insert(0, os.path.join(os.path.dirname(env.args.here), "onvif"))
    import onvif_client
    return onvif_client, onvif_client.Clients(env.args.onvif_dir, camera.device_url[:-len("device_service")],
                                              session=session)


def digest_session():
    import requests
    import requests.auth
    session = requests.Session()
    session.auth = requests.auth.HTTPDigestAuth(USER, PASSWORD)
    return session


def reported_endpoint(camera):
    m = re.search(r"endpoint (urn:uuid:[0-9a-f-]{36})", camera.stderr())
    return m.group(1) if m else None


def expect_answer_fault(oc, call, subcode):
    try:
        call()
    except oc.AnswerError as error:
        return check(subcode in error.args[1], "fault %s, not %s" % (error.args[1], subcode))
    return check(False, "answered, expected %s" % subcode)


def date_time_of(value):
    """A tt:DateTime as zeep parsed it, as seconds since 1970."""
    import calendar
    d, t = value.Date, value.Time
    return calendar.timegm((d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second))


def case_identity(env):
    """The identity given on the command line is what a VMS adopting the camera reads
    (zeep on ONVIF's descriptions, node-onvif, the npm onvif package), and what it sets takes
    effect: host name, scopes, NTP, the clock."""
    mac = "02:00:5e:10:00:01"
    camera = Camera(env, "--video", "none", "--credentials", env.credentials("%s:%s\n" % (USER, PASSWORD)),
                    "--serial", "SN-TEST-0001", "--mac", mac.upper(), "--name", "Gate 3", "--location", "Lund",
                    "--model", "Model X", "--hardware-id", "PTZ-9")
    oc, c = zeep_clients(env, camera, digest_session())
    D = oc.DEVICE
    info = c.call(D, "GetDeviceInformation")
    check((info.Manufacturer, info.Model, info.SerialNumber, info.HardwareId) ==
          ("wsptzmd", "Model X", "SN-TEST-0001", "PTZ-9"), "GetDeviceInformation: %s" % info)
    interfaces = c.call(D, "GetNetworkInterfaces")
    check(len(interfaces) == 1 and interfaces[0].Enabled and interfaces[0].Info.HwAddress == mac
          and interfaces[0].IPv4.Config.Manual[0].Address == "127.0.0.1",
          "GetNetworkInterfaces: %s" % interfaces)
    check(c.call(D, "GetEndpointReference").GUID == reported_endpoint(camera),
          "GetEndpointReference is not the endpoint reported")
    check(c.call(D, "GetHostname").Name.startswith("wsptzmd-camera-"), "GetHostname of a name with a space")
    scopes = {(s.ScopeDef, s.ScopeItem) for s in c.call(D, "GetScopes")}
    check({("Configurable", "onvif://www.onvif.org/name/Gate%203"),
           ("Configurable", "onvif://www.onvif.org/location/Lund"),
           ("Fixed", "onvif://www.onvif.org/hardware/PTZ-9")} <= scopes, "GetScopes: %s" % scopes)
    check(c.call(D, "GetDNS").FromDHCP is False, "GetDNS")

    # The npm clients, unmodified, read the same and set what a VMS sets.
    result = subprocess.run(["node", os.path.join(env.args.clients, "node_onvif_identity.js"), camera.device_url,
                             USER, PASSWORD, "cam-gate-3", "onvif://www.onvif.org/location/building/B",
                             "192.0.2.10"], capture_output=True, text=True, timeout=TIMEOUT, env=env.client_env())
    record = json.loads(result.stdout.strip().splitlines()[-1]) if result.stdout.strip() else {}
    if check(record.get("ok"), "node-onvif: %s %s" % (record, result.stderr[-1000:])):
        text = json.dumps(record)
        information = record["information"].get("GetDeviceInformationResponse", {})
        check(information.get("SerialNumber") == "SN-TEST-0001", "node-onvif: serial %s" % text)
        check(mac in json.dumps(record["interfaces"]), "node-onvif: no MAC in %s" % record["interfaces"])
        check("cam-gate-3" in json.dumps(record["hostname"]), "node-onvif: hostname %s" % record["hostname"])
        check("location/building/B" in json.dumps(record["scopes"]), "node-onvif: scopes %s" % record["scopes"])
        check("192.0.2.10" in json.dumps(record["ntp"]), "node-onvif: NTP %s" % record["ntp"])
        utc = record["clock"]["GetSystemDateAndTimeResponse"]["SystemDateAndTime"]["UTCDateTime"]
        import calendar
        seconds = calendar.timegm(tuple(int(utc[part][k]) for part, k in (
            ("Date", "Year"), ("Date", "Month"), ("Date", "Day"), ("Time", "Hour"), ("Time", "Minute"),
            ("Time", "Second"))))
        check(abs(seconds - (record["clock_read_at"] / 1000 + 3600)) <= 5,
              "node-onvif: the clock set an hour ahead reads %s" % utc)
        # The package signs in the camera's time, which it has just read.
        after = record["after_clock"].get("GetDeviceInformationResponse", {})
        check(after.get("SerialNumber") == "SN-TEST-0001",
              "node-onvif: no answer after the clock moved: %s" % record["after_clock"])
    driver = Driver(env, camera.device_url, USER, PASSWORD)
    if check(driver.connected, "onvif: did not connect: %s" % driver.hello):
        got = driver.ok("getDeviceInformation").get("data") or {}
        check(got.get("serialNumber") == "SN-TEST-0001", "onvif: device information %s" % got)
        got = driver.ok("getHostname").get("data") or {}
        check("cam-gate-3" in json.dumps(got), "onvif: hostname %s" % got)
    driver.close()

    # zeep sets them again and reads them back.
    c.call(D, "SetHostname", Name="cam-north")
    check(c.call(D, "GetHostname").Name == "cam-north", "SetHostname")
    c.call(D, "SetScopes", Scopes=["onvif://www.onvif.org/location/city/Malmo"])
    scopes = [(s.ScopeDef, s.ScopeItem) for s in c.call(D, "GetScopes")]
    check([s for s in scopes if s[0] == "Configurable"] ==
          [("Configurable", "onvif://www.onvif.org/location/city/Malmo")] and
          ("Fixed", "onvif://www.onvif.org/hardware/PTZ-9") in scopes, "SetScopes: %s" % scopes)
    c.call(D, "AddScopes", ScopeItem=["onvif://www.onvif.org/name/North"])
    check(("Configurable", "onvif://www.onvif.org/name/North") in
          [(s.ScopeDef, s.ScopeItem) for s in c.call(D, "GetScopes")], "AddScopes")
    expect_answer_fault(oc, lambda: c.call(D, "RemoveScopes", ScopeItem=["onvif://www.onvif.org/hardware/PTZ-9"]),
                        "ter:FixedScope")
    c.call(D, "SetNTP", FromDHCP=False, NTPManual=[{"Type": "DNS", "DNSname": "ntp.example.org"}])
    ntp = c.call(D, "GetNTP")
    check([(h.Type, h.DNSname) for h in ntp.NTPManual] == [("DNS", "ntp.example.org")], "GetNTP: %s" % ntp)
    wanted = int(time.time()) + 86400
    t = time.gmtime(wanted)
    c.call(D, "SetSystemDateAndTime", DateTimeType="Manual", DaylightSavings=False, TimeZone={"TZ": "JST-9"},
           UTCDateTime={"Date": {"Year": t.tm_year, "Month": t.tm_mon, "Day": t.tm_mday},
                        "Time": {"Hour": t.tm_hour, "Minute": t.tm_min, "Second": t.tm_sec}})
    clock = c.call(D, "GetSystemDateAndTime")
    utc = date_time_of(clock.UTCDateTime)
    check(abs(utc - wanted) <= 5, "GetSystemDateAndTime %d s off what was set" % (utc - wanted))
    check(date_time_of(clock.LocalDateTime) - utc == 9 * 3600 and clock.TimeZone.TZ == "JST-9",
          "local time in JST-9: %s" % clock)
    # Without credentials the settings are refused, and the camera asks for Digest.
    _, anyone = zeep_clients(env, camera)
    try:
        anyone.call(D, "SetHostname", Name="intruder")
        check(False, "SetHostname without credentials answered")
    except oc.AnswerError as error:
        check(error.args[0] == 401, "SetHostname without credentials: HTTP %s" % error.args[0])
    check(c.call(D, "GetHostname").Name == "cam-north", "the host name changed without credentials")
    code, _, _ = camera.stop()
    check(code == 0, "status %d" % code)


def identity_triple(clients, camera):
    """(serial number, MAC, endpoint) as zeep reads them from `camera`."""
    import onvif_client as oc
    base = camera.device_url[:-len("device_service")]
    clients.services[oc.DEVICE] = clients.clients[oc.DEVICE].create_service(oc.DEVICE,
                                                                         base + "device_service")
    info = clients.call(oc.DEVICE, "GetDeviceInformation")
    interfaces = clients.call(oc.DEVICE, "GetNetworkInterfaces")
    return (info.SerialNumber, interfaces[0].Info.HwAddress,
            clients.call(oc.DEVICE, "GetEndpointReference").GUID)


def spare_port():
    """A free TCP port on 127.0.0.1 below the system's range of ephemeral ports."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low = int(f.read().split()[0])
    for _ in range(100):
        port = random.randrange(max(1024, low - 8000), low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port below %d" % low)


def case_identities(env):
    """Cameras started at once with the same options are distinct devices; one started again
    with the options it had, on the RTSP port it had, is the same device."""
    count = 20
    # The first camera's stream port is one that no connection of another
    # test takes for itself while this camera is down, so that it can be
    # bound again: below the range the system picks ports from.
    port = spare_port()
    cameras = [Camera(env, "--video", "none", "--rtsp-port", str(port))] + [
        Camera(env, "--video", "none") for _ in range(count - 1)]
    _, clients = zeep_clients(env, cameras[0])
    triples = [identity_triple(clients, camera) for camera in cameras]
    for i in range(3):
        check(len({t[i] for t in triples}) == count, "not %d distinct %s: %s"
              % (count, ("serials", "MACs", "endpoints")[i], triples))
    rtsp_port = cameras[0].stream_url.split(":")[2].split("/")[0]
    for camera in cameras:
        camera.stop()
    # The same options: the services on a free port again, the stream on its port.
    again = Camera(env, "--video", "none", "--rtsp-port", rtsp_port)
    triple = identity_triple(clients, again)
    check(triple == triples[0], "started again: %s, before %s" % (triple, triples[0]))
    again.stop()


def ffprobe_video(env, url, transport):
    """What ffprobe reads of the video track: the stream's entries and the times of its key
    frames in three seconds. Under an emulator the camera encodes slowly: the
    waits stretch with it."""
    base = ["ffprobe", "-v", "error", "-rtsp_transport", transport, "-select_streams", "v", "-of", "json"]
    streams = subprocess.run(base + ["-show_entries", "stream=codec_name,profile,width,height,avg_frame_rate",
                                     url], capture_output=True, text=True, timeout=TIMEOUT * env.slow)
    packets = subprocess.run(base + ["-read_intervals", "%+3", "-show_entries", "packet=pts_time,flags", url],
                             capture_output=True, text=True, timeout=TIMEOUT * env.slow)
    video = (json.loads(streams.stdout or "{}").get("streams") or [{}])[0]
    keys = [float(p["pts_time"]) for p in json.loads(packets.stdout or "{}").get("packets", [])
            if p.get("flags", "").startswith("K") and p.get("pts_time") not in (None, "N/A")]
    return video, keys, streams.stderr + packets.stderr


def case_format(env):
    """The advertised video format equals what ffprobe reads, for the default and for a chosen
    size and rate; GetStreamUri over HTTP gives a URL that ffprobe plays through the tunnel."""
    for options, size, rate in (([], (320, 180), 15), (["--video-size", "640x360", "--video-rate", "10"],
                                                       (640, 360), 10)):
        label = " ".join(options) or "default"
        camera = Camera(env, *options)
        oc, c = zeep_clients(env, camera)
        encoder = c.call(oc.MEDIA, "GetProfiles")[0].VideoEncoderConfiguration
        advertised = (encoder.Resolution.Width, encoder.Resolution.Height, encoder.RateControl.FrameRateLimit)
        check(advertised == size + (rate,), "%s: the profile says %s" % (label, advertised))
        source = c.call(oc.MEDIA, "GetVideoSources")[0]
        check((source.Resolution.Width, source.Resolution.Height, source.Framerate) == advertised,
              "%s: the video source says %s" % (label, source))
        options_answer = c.call(oc.MEDIA, "GetVideoEncoderConfigurationOptions",
                                ConfigurationToken=encoder.token)
        h264 = options_answer.H264
        check([(r.Width, r.Height) for r in h264.ResolutionsAvailable] == [size] and
              h264.FrameRateRange.Max == rate and h264.GovLengthRange.Min == encoder.H264.GovLength and
              h264.H264ProfilesSupported == [encoder.H264.H264Profile],
              "%s: the options say %s" % (label, options_answer))

        video, keys, errors = ffprobe_video(env, camera.stream_url, "tcp")
        read = (video.get("width"), video.get("height"), video.get("avg_frame_rate"))
        check(read == (size[0], size[1], "%d/1" % rate), "%s: ffprobe reads %s (%s), advertised %s"
              % (label, read, errors[-300:], advertised))
        check(encoder.Encoding == "H264" and video.get("codec_name") == "h264" and
              encoder.H264.H264Profile in (video.get("profile") or ""),
              "%s: advertised %s %s, read %s" % (label, encoder.Encoding, encoder.H264.H264Profile, video))
        gaps = [round((b - a) * rate) for a, b in zip(keys, keys[1:])]
        check(gaps and all(g == encoder.H264.GovLength for g in gaps),
              "%s: key frames every %s frames, advertised %d" % (label, gaps, encoder.H264.GovLength))

        uri = c.call(oc.MEDIA, "GetStreamUri", ProfileToken="Profile1",
                     StreamSetup={"Stream": "RTP-Unicast", "Transport": {"Protocol": "HTTP"}}).Uri
        rtsp_part = camera.stream_url[len("rtsp://"):]
        if check(uri == "http://" + rtsp_part, "%s: HTTP stream URI %s" % (label, uri)):
            # ffmpeg takes the tunnel as an RTSP URL with its HTTP transport.
            tunnelled, _, errors = ffprobe_video(env, "rtsp://" + uri[len("http://"):], "http")
            check((tunnelled.get("width"), tunnelled.get("height")) == size,
                  "%s: ffprobe through the tunnel: %s %s" % (label, tunnelled, errors[-300:]))
        camera.stop()


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--node-modules", required=True)
    parser.add_argument("--xmllint", required=True)
    parser.add_argument("--onvif-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--lsan-suppressions", default="")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    args.here = os.path.dirname(os.path.abspath(__file__))
    args.clients = os.path.join(os.path.dirname(args.here), "onvif-clients")
    env = Env(args)
    CASES[args.case](env)
    sys.exit(report())


if __name__ == "__main__":
    main()
