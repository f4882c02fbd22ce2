#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of wsptzmd-stream, run as a user runs it.

Each case is one CTest test:
  stream_test.py --tool PATH --examples DIR --schema XSD [--schema XSD...]
                 --xmllint PATH [--emulator CMDLINE] CASE

A --wrap document must be valid against every schema given (ONVIF's
metadata-stream schema, found through XML_CATALOG_FILES, and the project's
closed check of what it writes).

The program runs through the emulator of a cross build when one is given.
Nothing here depends on how fast the program runs: the scenario is played
fast, but every check is about what was printed, never about when.
"""

import argparse
import fcntl
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import check, report, wait_for  # noqa: E402

TT = "http://www.onvif.org/ver10/schema"
PANTILT_SPACES = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
ZOOM_SPACES = "http://www.onvif.org/ver10/tptz/ZoomSpaces/"
GENERIC_PANTILT = PANTILT_SPACES + "PositionGenericSpace"
DEGREES = PANTILT_SPACES + "SphericalPositionSpaceDegrees"
DIGITAL = PANTILT_SPACES + "DigitalPositionSpace"
GENERIC_ZOOM = ZOOM_SPACES + "PositionGenericSpace"
MILLIMETER = ZOOM_SPACES + "PositionSpaceMillimeter"
NORMALIZED = ZOOM_SPACES + "NormalizedDigitalPosition"

# A run of the scenario: fast, yet with many device updates per move.
FAST = ["--speed", "10"]
TIMEOUT = 120  # seconds; only a hung program comes near it

class Tool:
    def __init__(self, args):
        self.command = shlex.split(args.emulator or "") + [args.tool]
        self.examples = args.examples
        self.schemas = args.schema
        self.xmllint = args.xmllint

    def run(self, *options, env=None, input=None):
        result = subprocess.run(self.command + list(options), capture_output=True, text=True,
                                timeout=TIMEOUT, env=env, input=input)
        return result.returncode, result.stdout, result.stderr

    def start(self, *options, **popen):
        """The program as a running process; the caller ends it."""
        return subprocess.Popen(self.command + list(options), **popen)

    def example(self, name):
        return os.path.join(self.examples, name)


def fragments(text):
    """The tt:PTZStatus fragments of the output, parsed; None where one is not XML."""
    pieces = re.findall(r"<tt:PTZStatus>.*?</tt:PTZStatus>\n", text, re.S)
    parsed = []
    for piece in pieces:
        rooted = piece.replace("<tt:PTZStatus>", '<tt:PTZStatus xmlns:tt="%s">' % TT, 1)
        try:
            parsed.append(ET.fromstring(rooted))
        except ET.ParseError as error:
            check(False, "fragment is not well-formed (%s):\n%s" % (error, piece))
            parsed.append(None)
    return pieces, parsed


def items(status):
    """The items a fragment holds, by name: values as the text shows them."""
    found = {}
    for path, name, attributes in (("tt:Position/tt:PanTilt", "pantilt position", ("x", "y")),
                                   ("tt:Position/tt:Zoom", "zoom position", ("x",))):
        element = status.find(path, {"tt": TT})
        if element is not None:
            found[name] = tuple(element.get(a) for a in attributes) + (element.get("space"),)
    for path, name in (("tt:MoveStatus/tt:PanTilt", "pantilt status"),
                       ("tt:MoveStatus/tt:Zoom", "zoom status")):
        element = status.find(path, {"tt": TT})
        if element is not None:
            found[name] = element.text
    return found


ALL_ITEMS = {"pantilt position", "zoom position", "pantilt status", "zoom status"}


def check_stream(stdout, wanted_items, label):
    """Common checks of a scenario run: the first fragment in full, later ones
    only with changed items. Returns the items of every fragment."""
    pieces, parsed = fragments(stdout)
    if not check(pieces, label + ": no fragment printed"):
        return []
    check("".join(pieces) == stdout, label + ": text outside the fragments:\n" + stdout)
    if None in parsed:
        return []
    sequence = [items(p) for p in parsed]
    for status in parsed:
        check(status.find("tt:UtcTime", {"tt": TT}) is not None, label + ": fragment without time")
    check(set(sequence[0]) == wanted_items,
          "%s: first fragment holds %s, not the full status %s" %
          (label, sorted(sequence[0]), sorted(wanted_items)))
    known = dict(sequence[0])
    for index, current in enumerate(sequence[1:], start=2):
        check(current, "%s: fragment %d reports no change" % (label, index))
        check(set(current) <= wanted_items,
              "%s: fragment %d holds items outside the filter: %s" % (label, index, sorted(current)))
        for name, value in current.items():
            check(known.get(name) != value,
                  "%s: fragment %d repeats the unchanged %s %s" % (label, index, name, value))
            known[name] = value
    return sequence


def case_scenario(tool):
    """The default scenario: full status, then the move's changes, then IDLE."""
    code, stdout, stderr = tool.run(*FAST)
    check(code == 0, "exit code %d, stderr:\n%s" % (code, stderr))
    report = stderr.splitlines()
    check([line.split(":")[1].strip() for line in report] ==
          ["group", "spaces", "filter", "support", "sampling interval"],
          "set-up report is not one line each for group, spaces, filter, support, interval:\n" +
          stderr)
    check(all(line.startswith("wsptzmd-stream: ") for line in report),
          "report lines lack the program name:\n" + stderr)
    check("support: pan-tilt status yes, zoom status yes" in stderr, "support line:\n" + stderr)
    check("100 ms advised" in stderr, "advised interval of 10 updates per second:\n" + stderr)

    sequence = check_stream(stdout, ALL_ITEMS, "scenario")
    if not sequence:
        return
    first = sequence[0]
    check(first["pantilt status"] == "IDLE" and first["zoom status"] == "IDLE",
          "the head does not start idle: %s" % first)
    check(first["pantilt position"] == ("0.833333", "-0.055556", GENERIC_PANTILT),
          "start position: %s" % (first["pantilt position"],))
    check(any(s.get("pantilt status") == "MOVING" for s in sequence), "pan-tilt never MOVING")
    check(any(s.get("zoom status") == "MOVING" for s in sequence), "zoom never MOVING")

    final = {}
    for status in sequence:
        final.update(status)
    check(final["pantilt status"] == "IDLE" and final["zoom status"] == "IDLE",
          "the last status is not IDLE: %s" % final)
    check(final["pantilt position"] == ("-0.833333", "-0.166667", GENERIC_PANTILT),
          "the preset (pan 210 = -150, tilt -30): %s" % (final["pantilt position"],))
    check(final["zoom position"] == ("0.600060", GENERIC_ZOOM),
          "the zoom at the preset (6000 of 9999): %s" % (final["zoom position"],))

    # Pan crosses the wrap at 180 degrees without turning back: unwrapped,
    # the angles rise from 150 to 210.
    pans = []
    for status in sequence:
        if "pantilt position" in status:
            degrees = float(status["pantilt position"][0]) * 180.0
            pans.append(degrees + 360.0 if degrees < 0 else degrees)
    check(pans == sorted(pans), "pan does not move steadily across the wrap: %s" % pans)
    check(any(p > 180.0 for p in pans) and pans[0] < 180.0, "pan never crosses 180: %s" % pans)
    # The last change of the move status comes alone: the head has settled.
    last = sequence[-1]
    check(set(last) == {"pantilt status"} and last["pantilt status"] == "IDLE",
          "the stream does not end with the pan-tilt status alone turning IDLE: %s" % last)


def case_filters(tool):
    """Each filter and the other spaces, on the scenario."""
    table = [
        (["--filter", "status"], {"pantilt status", "zoom status"}),
        (["--filter", "position"], {"pantilt position", "zoom position"}),
        (["--filter", "position,status"], ALL_ITEMS),
        (["--filter", "none"], set()),
        (["--pantilt-space", DEGREES, "--zoom-space", NORMALIZED], ALL_ITEMS),
        (["--pantilt-space", DIGITAL], ALL_ITEMS),
        # The short names stand for the full URIs, which the output names.
        (["--pantilt-space", "SphericalPositionSpaceDegrees",
          "--zoom-space", "NormalizedDigitalPosition"], ALL_ITEMS),
        (["--pantilt-space", "DigitalPositionSpace", "--zoom-space", "PositionGenericSpace"],
         ALL_ITEMS),
    ]
    for options, wanted in table:
        label = " ".join(options)
        code, stdout, stderr = tool.run(*FAST, *options)
        check(code == 0, "%s: exit code %d, stderr:\n%s" % (label, code, stderr))
        sequence = check_stream(stdout, wanted, label)
        if not wanted:
            check(len(sequence) == 1, "%s: %d fragments, only the first expected" %
                  (label, len(sequence)))
        final = {}
        for status in sequence:
            final.update(status)
        if "--zoom-space" in options and "PositionGenericSpace" not in options:
            check(final.get("pantilt position") == ("-150.000000", "-30.000000", DEGREES),
                  "%s: preset in degrees: %s" % (label, final.get("pantilt position")))
            # 1 + 6000 / 9999 * 19
            check(final.get("zoom position") == ("12.401140", NORMALIZED),
                  "%s: magnification at the preset: %s" % (label, final.get("zoom position")))
        if DIGITAL in options or "DigitalPositionSpace" in options:
            check(final.get("pantilt position") == ("0.083333", "0.416667", DIGITAL),
                  "%s: preset in the digital space: %s" % (label, final.get("pantilt position")))


def validate(tool, text, label):
    with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as document:
        document.write(text)
    try:
        for schema in tool.schemas:
            result = subprocess.run([tool.xmllint, "--nonet", "--noout", "--schema", schema,
                                     document.name], capture_output=True, text=True,
                                    timeout=TIMEOUT)
            check(result.returncode == 0, "%s: the document does not validate against %s:\n%s" %
                  (label, schema, result.stderr))
    finally:
        os.unlink(document.name)


def case_wrap(tool):
    """--wrap: one document that validates against the metadata stream schema."""
    code, stdout, stderr = tool.run(*FAST, "--wrap")
    check(code == 0, "exit code %d, stderr:\n%s" % (code, stderr))
    check(stdout.startswith('<?xml version="1.0" encoding="UTF-8"?>\n'
                            '<tt:MetadataStream xmlns:tt="%s">\n<tt:PTZ>\n<tt:PTZStatus>\n' % TT),
          "document start:\n" + stdout[:200])
    check(stdout.endswith("</tt:PTZStatus>\n</tt:PTZ>\n</tt:MetadataStream>\n"),
          "document end:\n" + stdout[-200:])
    check(stdout.count("<tt:MetadataStream") == 1, "more than one document")
    check(stdout.count("<tt:PTZ>") == stdout.count("<tt:PTZStatus>") > 2,
          "each fragment in its own tt:PTZ")
    validate(tool, stdout, "--wrap")
    # The wrapped fragments are the bare ones.
    check_stream(re.sub(r"</?tt:PTZ>\n", "", stdout.split("\n", 2)[2]).replace(
        "</tt:MetadataStream>\n", ""), ALL_ITEMS, "--wrap")

    code, stdout, stderr = tool.run("--wrap", "--state", tool.example("moving.state"))
    check(code == 0, "--wrap --state: exit code %d" % code)
    validate(tool, stdout, "--wrap --state")


def read_until(stream, marker):
    """Lines of a running program's output up to the first that ends with
    marker (or to its end)."""
    text = ""
    while not text.endswith(marker):
        line = stream.readline()
        if not line:
            break
        text += line
    return text


def ends_within(process, label, seconds=TIMEOUT):
    """Waits for the process; kills it and fails if it does not end in time."""
    try:
        process.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        check(False, "%s: the program did not stop within %d s" % (label, seconds))
        return False


# A bound on the time from a stop signal to the end of the process: far
# above the second the program needs, so that only a program that waits
# for something else (a stalled reader, a pipe) comes near it.
STOP_BOUND = 20


def case_signals(tool):
    """SIGINT, SIGTERM and SIGHUP end the run, the document closed, in every
    state: waiting for the next sample, writing to a stalled reader, reading
    a state from a pipe that stays open."""
    # Played at its own speed, the scenario lasts far longer than this test
    # waits for its first fragment. With a ten-minute interval only a wait
    # that the signal cuts short ends before the timeout.
    for signum, options in ((signal.SIGINT, []), (signal.SIGTERM, []), (signal.SIGHUP, []),
                            (signal.SIGTERM, ["--interval", "600000"]),
                            (signal.SIGHUP, ["--interval", "600000"])):
        label = " ".join([signal.Signals(signum).name] + options)
        process = tool.start("--wrap", *options, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
        head = read_until(process.stdout, "</tt:PTZ>\n")
        process.send_signal(signum)
        try:
            rest, stderr = process.communicate(timeout=STOP_BOUND)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            check(False, "%s: the program did not stop" % label)
            continue
        check(process.returncode == 0, "%s: exit code %d, stderr:\n%s" %
              (label, process.returncode, stderr))
        document = head + rest
        check(document.endswith("</tt:MetadataStream>\n"), "%s: document not closed" % label)
        validate(tool, document, label)

    # A reader that stops reading: the pipe is one page, which the first
    # document fills as far as the kernel lets a writer, so the program
    # waits to write from then on.
    for resume in (False, True):
        label = "SIGTERM, stalled reader" + (" that reads again" if resume else "")
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
        process = tool.start("--wrap", "--speed", "10", "--duration", "600", stdout=write_end,
                             stderr=subprocess.PIPE, text=True)
        os.close(write_end)
        # Stalled: output came, and none follows while the head moves. The
        # program takes what fits of a document, so a stall shows only as
        # no growth between two looks.
        looks = [-1]

        def stalled():
            looks.append(pipe_bytes(read_end))
            return looks[-1] > 0 and looks[-1] == looks[-2]

        wait_for(stalled, TIMEOUT, poll=0.5)
        process.send_signal(signal.SIGTERM)
        if resume:
            with os.fdopen(read_end, "rb") as reader:
                document = reader.read().decode()
        if ends_within(process, label, STOP_BOUND):
            stderr = process.stderr.read()
            check(process.returncode == 0, "%s: exit code %d, stderr:\n%s" %
                  (label, process.returncode, stderr))
            if resume:
                check(document.endswith("</tt:MetadataStream>\n"),
                      "%s: document not closed:\n%s" % (label, document[-300:]))
                validate(tool, document, label)
            else:
                check(stderr.endswith("stdout took no more within 500 ms of the stop: the "
                                      "document is left unclosed\n"),
                      "%s: stderr:\n%s" % (label, stderr))
        process.stderr.close()
        if not resume:
            os.close(read_end)

    # A state read from a pipe that its writer keeps open.
    with open(tool.example("idle.state")) as source:
        start = source.read()[:20].encode()
    label = "SIGTERM while --state - waits for the rest of the file"
    process = tool.start("--state", "-", stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    process.stdin.write(start)
    process.stdin.flush()
    # Once the program has taken the first bytes, it waits for the rest.
    wait_for(lambda: pipe_bytes(process.stdin.fileno()) == 0, TIMEOUT, poll=0.1)
    process.send_signal(signal.SIGTERM)
    if ends_within(process, label, STOP_BOUND):
        stdout, stderr = process.stdout.read(), process.stderr.read()
        check(process.returncode == 0 and stdout == b"" and stderr == b"",
              "%s: exit %d, stdout %r, stderr %r" % (label, process.returncode, stdout, stderr))
    for stream in (process.stdin, process.stdout, process.stderr):
        stream.close()


F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def pipe_bytes(fd):
    """How many bytes wait in the pipe of fd (either end)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def case_pipe(tool):
    """A reader that goes away ends the program quietly, by SIGPIPE as
    seq | head -1 ends; any other write failure is one line and exit 1."""
    for options in ([], ["--wrap"]):
        label = " ".join(["reader gone"] + options)
        process = tool.start(*FAST, *options, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
        process.stdout.readline()
        process.stdout.close()
        if ends_within(process, label):
            stderr = process.stderr.read()
            check(process.returncode == -signal.SIGPIPE,
                  "%s: exit status %d, not killed by SIGPIPE" % (label, process.returncode))
            report = [line for line in stderr.splitlines() if not line.startswith("qemu:")]
            check(len(report) == 5, "%s: more than the set-up report:\n%s" % (label, stderr))
        process.stderr.close()

    for options in ([], ["--wrap"]):
        label = " ".join(["/dev/full"] + options)
        with open("/dev/full", "w") as full:
            result = subprocess.run(tool.command + FAST + options, stdout=full,
                                    stderr=subprocess.PIPE, text=True, timeout=TIMEOUT)
        lines = result.stderr.splitlines()
        check(result.returncode == 1, "%s: exit code %d" % (label, result.returncode))
        check(len(lines) == 6 and lines[-1] == "wsptzmd-stream: cannot write the status to "
              "stdout: No space left on device", "%s: stderr:\n%s" % (label, result.stderr))


FAULT_LINE = r"wsptzmd-stream: fault: %s; samples are skipped until it is over"
OVER_LINE = (r"wsptzmd-stream: fault over after \d+\.\d s, (\d+) samples? skipped; "
             r"the full status follows")


def case_faults(tool):
    """A fault after set-up: the stream goes on. The documents before it, one
    line when it begins and one when it is over, then a full status.

    The faults come while the head rests after its move, when a stream
    without them prints nothing: so the full status after the fault is the
    last fragment, and shows exactly the state before it."""
    table = [
        ("--fault-outage", "cannot sample the status of group 1: scache sampling returned 0 of 7 "
         "expected values"),
        # The host's words, then whatever the library logged, in parentheses.
        ("--fault-pan-status", "cannot render the status of group 1: the device reports an "
         "unusable pan-tilt status \\(.+\\)"),
    ]
    for option, reason in table:
        for output in ([], ["--wrap"]):
            # The head is at rest from 4.1 s; the fault begins at 5.5 s.
            argv = ["--speed", "5", option, "5.5:2"] + output
            label = " ".join(argv)
            code, stdout, stderr = tool.run(*argv)
            check(code == 0, "%s: exit code %d, stderr:\n%s" % (label, code, stderr))
            lines = stderr.splitlines()
            if not check(len(lines) == 8, "%s: not the report, the faults and two lines:\n%s" %
                         (label, stderr)):
                continue
            check(re.fullmatch(FAULT_LINE % reason, lines[6]),
                  "%s: the line at the fault's start: %s" % (label, lines[6]))
            over = re.fullmatch(OVER_LINE, lines[7])
            check(over and int(over.group(1)) >= 1, "%s: the line at its end: %s" %
                  (label, lines[7]))
            if output:
                validate(tool, stdout, label)
                stdout = re.sub(r"</?tt:PTZ>\n", "", stdout.split("\n", 2)[2]).replace(
                    "</tt:MetadataStream>\n", "")
            pieces, parsed = fragments(stdout)
            if not check(len(pieces) > 2, "%s: %d fragments" % (label, len(pieces))):
                continue
            before = check_stream("".join(pieces[:-1]), ALL_ITEMS, label)
            final = {}
            for status in before:
                final.update(status)
            check(before and before[-1] == {"pantilt status": "IDLE"},
                  "%s: the move did not end before the fault: %s" % (label, before[-1:]))
            check(items(parsed[-1]) == final, "%s: after the fault %s, not the full status %s" %
                  (label, items(parsed[-1]), final))

    # A run that ends during a fault says so; what came before it stands.
    code, stdout, stderr = tool.run(*FAST, "--fault-outage", "2:1000", "--duration", "1")
    lines = stderr.splitlines()
    check(code == 0 and len(lines) == 8 and re.fullmatch(
        r"wsptzmd-stream: the run ended during a fault, \d+ samples skipped", lines[-1]),
        "a run that ends in a fault: exit %d, stderr:\n%s" % (code, stderr))
    check_stream(stdout, ALL_ITEMS, "a run that ends in a fault")


# What --state prints; the time is the call's and is compared as a pattern.
TIME = "  <tt:UtcTime>TIME</tt:UtcTime>\n"
STATE_CASES = [
    (["idle.state"],
     '<tt:PTZStatus>\n'
     '  <tt:Position>\n'
     '    <tt:PanTilt x="0.166667" y="-0.250000" space="%s" />\n'
     '    <tt:Zoom x="0.000000" space="%s" />\n'
     '  </tt:Position>\n'
     '  <tt:MoveStatus>\n'
     '    <tt:PanTilt>IDLE</tt:PanTilt>\n'
     '    <tt:Zoom>IDLE</tt:Zoom>\n'
     '  </tt:MoveStatus>\n' % (GENERIC_PANTILT, GENERIC_ZOOM) + TIME + '</tt:PTZStatus>\n'),
    (["moving.state"],
     '<tt:PTZStatus>\n'
     '  <tt:Position>\n'
     '    <tt:PanTilt x="-0.944444" y="-0.069444" space="%s" />\n'
     '    <tt:Zoom x="0.500050" space="%s" />\n'
     '  </tt:Position>\n'
     '  <tt:MoveStatus>\n'
     '    <tt:PanTilt>MOVING</tt:PanTilt>\n'
     '    <tt:Zoom>MOVING</tt:Zoom>\n'
     '  </tt:MoveStatus>\n' % (GENERIC_PANTILT, GENERIC_ZOOM) + TIME + '</tt:PTZStatus>\n'),
    (["moving.state", "--pantilt-space", DEGREES, "--zoom-space", NORMALIZED,
      "--filter", "position"],
     '<tt:PTZStatus>\n'
     '  <tt:Position>\n'
     '    <tt:PanTilt x="-170.000000" y="-12.500000" space="%s" />\n'
     '    <tt:Zoom x="10.500000" space="%s" />\n'
     '  </tt:Position>\n' % (DEGREES, NORMALIZED) + TIME + '</tt:PTZStatus>\n'),
    (["idle.state", "--filter", "status", "--wrap"],
     '<?xml version="1.0" encoding="UTF-8"?>\n'
     '<tt:MetadataStream xmlns:tt="%s">\n'
     '<tt:PTZ>\n'
     '<tt:PTZStatus>\n'
     '  <tt:MoveStatus>\n'
     '    <tt:PanTilt>IDLE</tt:PanTilt>\n'
     '    <tt:Zoom>IDLE</tt:Zoom>\n'
     '  </tt:MoveStatus>\n' % TT + TIME + '</tt:PTZStatus>\n'
     '</tt:PTZ>\n'
     '</tt:MetadataStream>\n'),
]


def case_state(tool):
    """--state on the example files prints exactly one full status."""
    for (name, *options), expected in STATE_CASES:
        label = " ".join(["--state", name] + options)
        code, stdout, stderr = tool.run("--state", tool.example(name), *options)
        check(code == 0, "%s: exit code %d, stderr:\n%s" % (label, code, stderr))
        pattern = re.escape(expected).replace("TIME", r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?Z")
        check(re.fullmatch(pattern, stdout), "%s: printed\n%s\nexpected\n%s" %
              (label, stdout, expected))
        check(len(stderr.splitlines()) == 5, "%s: set-up report:\n%s" % (label, stderr))

    # Sampled repeatedly, a state that does not change is printed once.
    code, stdout, stderr = tool.run("--state", tool.example("idle.state"), "--samples", "3",
                                    "--interval", "1")
    check(code == 0 and stdout.count("<tt:PTZStatus>") == 1,
          "--samples 3 on a fixed state: exit %d, output:\n%s" % (code, stdout))
    # A device without an update rate: --state still prints once.
    with StateFile(tool, {"UPDATE_RATE": "0"}) as path:
        code, stdout, stderr = tool.run("--state", path)
        check(code == 0 and stdout.count("<tt:PTZStatus>") == 1,
              "UPDATE_RATE 0 with --state: exit %d, output:\n%s" % (code, stdout))
        check("none advised" in stderr, "UPDATE_RATE 0 report:\n" + stderr)

    # The state from standard input, as - and as /dev/stdin, from a pipe.
    with open(tool.example("moving.state")) as source:
        text = source.read()
    _, expected, _ = tool.run("--state", tool.example("moving.state"))
    for name in ("-", "/dev/stdin"):
        code, stdout, stderr = tool.run("--state", name, input=text)
        check(code == 0 and stdout.split("<tt:UtcTime>")[0] == expected.split("<tt:UtcTime>")[0],
              "--state %s from a pipe: exit %d, output:\n%s%s" % (name, code, stdout, stderr))

    # What the library ignores after a space's name stays on the report's line.
    code, stdout, stderr = tool.run("--state", tool.example("idle.state"),
                                    "--pantilt-space", GENERIC_PANTILT + "\n\x1b[2Jignored")
    check(code == 0 and len(stderr.splitlines()) == 5 and
          "PositionGenericSpace\\x0a\\x1b[2Jignored, zoom" in stderr and
          'space="%s"' % GENERIC_PANTILT in stdout,
          "a space with text after it: exit %d, stderr:\n%s" % (code, stderr))

    # A NaN always counts as a change: every sample prints its position.
    with StateFile(tool, {"PAN_DEG": "nan"}) as path:
        code, stdout, stderr = tool.run("--state", path, "--samples", "3", "--interval", "1")
        check(code == 0 and stdout.count("<tt:PTZStatus>") == 3 and
              stdout.count("<tt:PanTilt x=") == 3,
              "--samples 3 with a NaN pan: exit %d, output:\n%s" % (code, stdout))
    # Off the zoom scale is allowed where the zoom status is unusable: the
    # zoom is then not reported at all.
    for changes in ({"ZOOM_DURMO": "10000", "ZOOM_STATUS": "3"}, {"ZOOM_DURMO": "32765"}):
        with StateFile(tool, changes) as path:
            code, stdout, stderr = tool.run("--state", path)
            check(code == 0 and "<tt:PanTilt>IDLE" in stdout and "<tt:Zoom" not in stdout,
                  "%s: exit %d, output:\n%s%s" % (changes, code, stdout, stderr))


class StateFile:
    """A copy of examples/idle.state with some lines replaced (value None
    drops the key), or with the text given whole."""

    def __init__(self, tool, changes=None, text=None):
        if text is None:
            with open(tool.example("idle.state")) as source:
                lines = source.read().splitlines()
            for key, value in (changes or {}).items():
                lines = [(None if value is None else "%s=%s" % (key, value))
                         if line.startswith(key + "=") else line for line in lines]
            text = "\n".join(line for line in lines if line is not None) + "\n"
        self.text = text

    def __enter__(self):
        handle, self.path = tempfile.mkstemp(suffix=".state")
        with os.fdopen(handle, "wb") as file:
            file.write(self.text if isinstance(self.text, bytes) else self.text.encode())
        return self.path

    def __exit__(self, *exc):
        os.unlink(self.path)


# Bad usage and bad state files: (options, state changes or text, exit code,
# what the one line must say).
BAD_INPUTS = [
    (["--frobnicate"], None, 2, r"frobnicate"),
    (["--group", "0"], None, 2, r"--group.*'0'"),
    (["--group", "4294967296"], None, 2, r"--group.*'4294967296'"),
    (["--group", "one"], None, 2, r"--group.*'one'"),
    (["--interval", "10ms"], None, 2, r"--interval.*'10ms'"),
    (["--duration", "-1"], None, 2, r"--duration.*'-1'"),
    (["--samples", "0"], None, 2, r"--samples.*'0'"),
    (["--speed", "fast"], None, 2, r"--speed.*'fast'"),
    (["--filter", "zoom"], None, 2, r"--filter.*'zoom'"),
    (["--pantilt-space", "https://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace"],
     None, 2, r"--pantilt-space.*https:"),
    (["--pantilt-space", GENERIC_ZOOM], None, 2, r"--pantilt-space"),
    (["--zoom-space", NORMALIZED + "X"], None, 2, r"--zoom-space.*NormalizedDigitalPositionX"),
    (["surplus"], None, 2, r"surplus"),
    (["--state", "/nonexistent/ptz.state"], None, 1, r"/nonexistent/ptz\.state"),
    (["--state", "FILE"], "[PTZ_POSITION_IS1]\nUPDATE_RATE 10\n", 1, r"FILE.*UPDATE_RATE 10"),
    (["--state", "FILE"], "PAN_DEG=1\n", 1, r"FILE"),
    (["--state", "FILE"], {"PAN_DEG": None}, 1, r"FILE.*PAN_DEG.*missing"),
    (["--state", "FILE"], {"ZOOM_DURMO": None}, 1, r"FILE.*ZOOM_DURMO.*missing"),
    (["--state", "FILE"], {"PAN_STATUS": "1.0"}, 1, r"FILE.*PAN_STATUS.*'1\.0'.*integer"),
    (["--state", "FILE"], {"UPDATE_RATE": "4294967296"}, 1, r"FILE.*UPDATE_RATE.*integer"),
    (["--state", "FILE"], {"TILT_DEG": "-45,0"}, 1, r"FILE.*TILT_DEG.*'-45,0'.*number"),
    (["--state", "FILE"], {"ZOOM_MAG": "1e99"}, 1, r"FILE.*ZOOM_MAG.*'1e99'"),
    (["--state", "FILE", "--group", "2"], {}, 1, r"FILE.*PTZ_POSITION_IS2"),
    (["--state", "FILE", "--speed", "2"], {}, 2, r"--speed"),
    (["--state", "FILE", "--samples", "2"], {"UPDATE_RATE": "0"}, 2, r"--interval"),
    # Every numeric option names its range.
    (["--group", "9" * 1000], None, 2, r"--group: .*1 to 4294967295: '9{200}'\.\.\. \(1000 bytes\)$"),
    (["--interval", "86400001"], None, 2, r"--interval: .*from 1 to 86400000: '86400001'"),
    (["--duration", "1e7"], None, 2, r"--duration: .*above 0 and at most 1000000: '1e7'"),
    (["--duration", "nan"], None, 2, r"--duration: .*'nan'"),
    (["--samples", "-1"], None, 2, r"--samples: .*from 1 to 9223372036854775807: '-1'"),
    (["--speed", "1e-300"], None, 2, r"--speed: not a number from 0\.01 to 100: '1e-300'"),
    (["--speed", "100.5"], None, 2, r"--speed: .*0\.01 to 100: '100\.5'"),
    (["--speed", "inf"], None, 2, r"--speed: .*'inf'"),
    (["--fault-outage", "1"], None, 2, r"--fault-outage: not START:LENGTH .*START from 0 to "
     r"1000000 and LENGTH above 0 and at most 1000000: '1'"),
    (["--fault-outage=-1:1"], None, 2, r"--fault-outage: .*'-1:1'"),
    (["--fault-pan-status", "1:0"], None, 2, r"--fault-pan-status: .*'1:0'"),
    (["--fault-pan-status", "1:x"], None, 2, r"--fault-pan-status: .*'1:x'"),
    # Spaces: what the library does not recognise names the usable short
    # names; millimetres are refused with the reason and never offered.
    (["--pantilt-space", "Spherical"], None, 2, r"--pantilt-space: .*'Spherical' \(give the full "
     r"URI, or one of PositionGenericSpace, SphericalPositionSpaceDegrees or DigitalPositionSpace\)$"),
    (["--pantilt-space", "NormalizedDigitalPosition"], None, 2, r"--pantilt-space: .*'Normalized"),
    (["--zoom-space", "DigitalPositionSpace"], None, 2, r"--zoom-space: .*'DigitalPositionSpace' "
     r"\(give the full URI, or one of PositionGenericSpace or NormalizedDigitalPosition\)$"),
    (["--pantilt-space", "x", "--zoom-space", "y"], None, 2,
     r"--pantilt-space: .*'x' .*; --zoom-space: .*'y' \(give"),
    (["--zoom-space", MILLIMETER], None, 2, r"--zoom-space: PositionSpaceMillimeter cannot be "
     r"used: the status cache publishes no focal lengths, so no zoom position can be given in "
     r"millimetres; choose PositionGenericSpace or NormalizedDigitalPosition$"),
    (["--zoom-space", "PositionSpaceMillimeter"], None, 2, r"--zoom-space: .*focal lengths"),
    # Outside input is quoted short, its control bytes escaped.
    (["--filter", "status\x1b[2J"], None, 2, r"--filter: .*'status\\x1b\[2J'$"),
    (["surplus\x07"], None, 2, r"unexpected argument 'surplus\\x07'"),
    # The file name form takes any bytes; the message names the option.
    (["--group", "\udcff1"], None, 2, r"--group: .*'\\xff1'"),
    (["--zoom-space", "caf\udce9"], None, 2, r"--zoom-space: .*'caf\\xe9'"),
    (["--frobnicate\udcff"], None, 2, r"--frobnicate\\xff"),
    # --state: empty, with the simulation's options, and files it refuses.
    (["--state", ""], None, 2, r"--state: give a file name, or - for standard input"),
    (["--state", "FILE", "--fault-outage", "1:1"], {}, 2, r"--fault-outage .*--state"),
    (["--state", "FILE", "--fault-pan-status", "1:1"], {}, 2, r"--fault-pan-status .*--state"),
    (["--state", "/"], None, 1, r"/: cannot read the state file"),
    (["--state", "FILE"], {"UPDATE_RATE": "\x01" + "a" * 500}, 1,
     r"FILE: \[PTZ_POSITION_IS1\] UPDATE_RATE: '\\x01a{199}'\.\.\. \(501 bytes\) is not a 32-bit"),
    (["--state", "FILE"], bytes(range(256)) * 40, 1, r"FILE: not a valid key file: "),
    (["--state", "FILE"],
     b"[PTZ_POSITION_IS1]\n" + bytes(c for c in range(1, 256) if c not in b"\n=") * 40, 1,
     r"FILE: not a valid key file: Key file contains line .*\\x01\\x02\\x03.*\.\.\.$"),
    (["--state", "FILE"], b"#" * 70000, 1, r"FILE: not a state file: larger than 65536 bytes"),
    # A zoom position that no space can render while the zoom status is usable.
    (["--state", "FILE"], {"ZOOM_DURMO": "10000"}, 1,
     r"FILE: \[PTZ_POSITION_IS1\] ZOOM_DURMO: '10000' is no zoom position while ZOOM_STATUS is "
     r"usable \(0, 1 or 2\): give 0 to 9999, or 32765 or more"),
    (["--state", "FILE"], {"ZOOM_DURMO": "32764", "ZOOM_STATUS": "2"}, 1, r"FILE.*'32764'"),
    (["--state", "FILE"], {"ZOOM_DURMO": "-1", "ZOOM_STATUS": "1"}, 1, r"FILE.*'-1'"),
]

# Runs of the cases whose bytes are not UTF-8, in the locales where GLib
# would convert them.
LOCALES = ["C", "C.UTF-8"]


def case_bad_input(tool):
    """Bad input: the right exit code, one line on stderr, nothing on stdout."""
    for options, state, expected_code, pattern in BAD_INPUTS:
        with StateFile(tool, **({"text": state} if isinstance(state, (str, bytes)) else
                                {"changes": state})) as path:
            argv = [path if o == "FILE" else o for o in options]
            label = ascii(options) + ("" if state is None else " with %.60r" % (state,))
            raw = any("\udc80" <= c <= "\udcff" for o in options for c in o)
            for env in ([dict(os.environ, LC_ALL=locale) for locale in LOCALES] if raw
                        else [None]):
                code, stdout, stderr = tool.run(*argv, env=env)
                check(code == expected_code, "%s: exit code %d, not %d" %
                      (label, code, expected_code))
                check(stdout == "", "%s: printed on stdout:\n%s" % (label, stdout))
                lines = stderr.splitlines()
                if not check(len(lines) == 1, "%s: %d lines on stderr:\n%s" %
                             (label, len(lines), stderr[:2000])):
                    continue
                check(lines[0].startswith("wsptzmd-stream: "),
                      "%s: no program name: %s" % (label, lines[0]))
                check(re.search(pattern.replace("FILE", re.escape(path)), lines[0]),
                      "%s: the line does not say /%s/: %s" % (label, pattern, lines[0]))
                check(lines[0].isprintable() and len(lines[0].encode()) < 700,
                      "%s: a line of %d bytes, or with control characters: %r" %
                      (label, len(lines[0].encode()), lines[0][:300]))


def case_run_failure(tool):
    """--stop-on-fault: exit 1 at the first fault, the document closed, one line
    that says why after the set-up report."""
    table = [
        (["--fault-outage", "1:1"], r"cannot sample the status of group 1: "
         r"scache sampling returned 0 of 7 expected values$"),
        (["--fault-pan-status", "1:1"], r"cannot render the status of group 1: the device "
         r"reports an unusable pan-tilt status \(.+\)$"),
    ]
    for options, pattern in table:
        argv = FAST + ["--wrap", "--stop-on-fault"] + options
        label = " ".join(argv)
        code, stdout, stderr = tool.run(*argv)
        check(code == 1, "%s: exit code %d" % (label, code))
        validate(tool, stdout, label)
        lines = stderr.splitlines()
        check(len(lines) == 7 and re.search(pattern, lines[-1]),
              "%s: not the report and one line /%s/:\n%s" % (label, pattern, stderr))

    # The one sample of --state cannot wait for the end of a fault.
    for output in ([], ["--wrap"]):
        with StateFile(tool, {"ZOOM_MAG": "0.5"}) as path:
            argv = ["--state", path, "--zoom-space", "NormalizedDigitalPosition"] + output
            label = " ".join(argv)
            code, stdout, stderr = tool.run(*argv)
            lines = stderr.splitlines()
            # The library's own message follows the host's words as it is.
            check(code == 1 and stdout == "" and len(lines) == 6 and re.fullmatch(
                r"wsptzmd-stream: cannot render the status of group 1: \S.*", lines[-1]),
                  "%s: exit %d, stdout %r, stderr:\n%s" % (label, code, stdout, stderr))


def case_usage(tool):
    """--help and --version."""
    code, stdout, stderr = tool.run("--help")
    check(code == 0, "--help: exit code %d" % code)
    for option in ("--group", "--pantilt-space", "--zoom-space", "--filter", "--interval",
                   "--duration", "--samples", "--speed", "--state", "--wrap", "--version",
                   "--fault-outage", "--fault-pan-status", "--stop-on-fault"):
        check(option in stdout, "--help does not mention " + option)
    # The short space names and the ranges of the numbers.
    help_text = " ".join(stdout.split())
    for text in ("PositionGenericSpace", "SphericalPositionSpaceDegrees", "DigitalPositionSpace",
                 "NormalizedDigitalPosition", "PositionSpaceMillimeter is refused",
                 "1 to 4294967295", "1 to 86400000", "at most 1000000", "0.01 to 100",
                 "START 0 to 1000000, LENGTH above 0 and at most 1000000", "1 or more",
                 "SIGINT, SIGTERM and SIGHUP", "SIGPIPE"):
        check(text in help_text, "--help does not say " + text)
    code, stdout, stderr = tool.run("--version")
    check(code == 0 and re.fullmatch(r"wsptzmd-stream \d+\.\d+\.\d+\n", stdout),
          "--version: exit %d, %r" % (code, stdout))


CASES = {name[len("case_"):]: function for name, function in globals().items()
         if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--schema", required=True, action="append")
    parser.add_argument("--xmllint", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    CASES[args.case](Tool(args))
    return report()


if __name__ == "__main__":
    sys.exit(main())
