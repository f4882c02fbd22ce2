#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of wsptzmd-camera's control channel, each command seen by a real,
unmodified client that watches the camera: the npm `onvif` package for the
services and the head, zeep on ONVIF's event.wsdl for the motion alarm.

Each case is one CTest test:
  camera_control_test.py --tool PATH --node-modules DIR --xmllint PATH
                         --onvif-dir DIR --work-dir DIR [--emulator CMDLINE] CASE

Every camera listens on 127.0.0.1 with free ports; every process is ended
by its own id. Times only bound the waits, except where a delay is what is
asked for.
"""

import argparse
import datetime
import json
import os
import socket
import stat
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "onvif"))
import camera_events_test as ce  # noqa: E402
import camera_test as ct  # noqa: E402
from harness import Env, check, report, wait_for  # noqa: E402


class Control:
    """A client of the camera's control socket: one command, one answer."""

    def __init__(self, path):
        # The camera opens its socket as it starts: connect once it listens.
        self.socket = wait_for(lambda: self.connect(path), ct.TIMEOUT, poll=0.05)
        if not self.socket:
            raise ConnectionRefusedError("the control socket %s does not listen" % path)
        self.reader = self.socket.makefile("r", encoding="utf-8")

    @staticmethod
    def connect(path):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(ct.TIMEOUT)
        try:
            s.connect(path)
        except (FileNotFoundError, ConnectionRefusedError):
            s.close()
            return None
        return s

    def send(self, line):
        self.socket.sendall((line + "\n").encode())
        return json.loads(self.reader.readline())

    def command(self, **members):
        answer = self.send(json.dumps(members))
        check(answer.get("ok") is True, "%s: %s" % (members, answer))
        return answer

    def close(self):
        self.reader.close()
        self.socket.close()


def status_fault(answer):
    return bool(answer.get("error")) and "NoStatus" in (answer.get("xml") or "")


def camera_time(driver):
    """The camera's clock less the machine's, in seconds, by GetSystemDateAndTime."""
    answer = driver.ok("getSystemDateAndTime")
    told = datetime.datetime.fromisoformat(answer["data"].replace("Z", "+00:00"))
    return told.timestamp() - time.time()


def case_socket(env):
    """Each command does what it says to a client that is watching, is answered on the
    socket and reported on stderr in one line; the socket is its owner's alone and is
    gone after the camera stops."""
    path = env.path("control")
    camera = ct.Camera(env, "--video", "none", "--control", path)
    driver = ct.Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        camera.stop()
        return
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "socket mode %o" % os.stat(path).st_mode)
    control = Control(path)
    sent = 0
    try:
        # A skewed clock, as a client that reads it sees it.
        check(abs(camera_time(driver)) < 5, "the clock is skewed before the command")
        control.command(command="clock-skew", seconds=3600)
        skew = camera_time(driver)
        check(abs(skew - 3600) < 5, "clock after a skew of an hour: %.1f s ahead" % skew)
        control.command(command="clock-skew", seconds=0)
        sent += 2

        # A planned fault answers its operation for its count, then the camera is well.
        control.command(command="fault", operation="GetStatus", subcode="ActionFailed",
                        reason="Pan motor stalled", count=2)
        sent += 1
        for n in range(2):
            answer = driver.call("getStatus", {})
            check(answer.get("error") and "ActionFailed" in (answer.get("xml") or ""),
                  "GetStatus %d under the planned fault: %s" % (n, answer))
        check(driver.call("getStatus", {}).get("error") is None, "GetStatus after the plan")
        check(driver.call("getNodes").get("error") is None, "another operation was faulted")

        # A planned delay holds the answer back.
        control.command(command="delay", operation="GetStatus", ms=800)
        sent += 1
        began = time.monotonic()
        check(driver.call("getStatus", {}).get("error") is None, "GetStatus with a delay")
        took = time.monotonic() - began
        check(took >= 0.8, "the delayed answer came after %.3f s" % took)

        # The device faults, raised and cleared at the moment the test says.
        for command in ("outage", "pan-status"):
            control.command(command=command, active=True)
            check(status_fault(driver.call("getStatus", {})), "GetStatus during %s" % command)
            control.command(command=command, active=False)
            check(ct.wait_status(driver, lambda items: items.get("pantilt_status") == "IDLE"),
                  "GetStatus after %s" % command)
            sent += 2

        # The joystick moves the head; let go, it stops.
        control.command(command="joystick", pan=1, tilt=0, zoom=0)
        moving = ct.wait_status(driver, lambda items: items.get("pantilt_status") == "MOVING"
                                and items.get("pantilt", ("0.000000",))[0] != "0.000000")
        check(moving, "the head does not move with the joystick")
        control.command(command="joystick")
        still = ct.wait_status(driver, lambda items: items.get("pantilt_status") == "IDLE")
        check(still and moving and still["pantilt"][0] != "0.000000",
              "the head did not stop away from home: %s" % still)
        sent += 2

        # Refused lines do nothing and say why.
        for line, why in (("{not json", "not JSON"), ('{"command":"fly"}', "unknown command"),
                          ('{"command":"status-lag","ms":-5}', "outside")):
            answer = control.send(line)
            check(answer.get("ok") is False and why in answer.get("error", ""),
                  "%s answered %s" % (line, answer))
            sent += 1
    finally:
        control.close()
        driver.close()
        code, _, _ = camera.stop()
    reports = [line for line in camera.stderr().splitlines() if ": control: " in line]
    check(len(reports) == sent, "%d control reports for %d lines:\n%s"
          % (len(reports), sent, "\n".join(reports)))
    check(code == 0, "status %d" % code)
    check(not os.path.exists(path), "the socket is still there after the stop")


def case_lag(env):
    """A status lag makes the first GetStatus after a move stale, as a slow camera's is;
    cleared, the next move shows at once."""
    path = env.path("control")
    camera = ct.Camera(env, "--video", "none", "--control", path)
    driver = ct.Driver(env, camera.device_url)
    control = Control(path)
    try:
        if not check(driver.connected, "client did not connect: %s" % driver.hello):
            return
        control.command(command="status-lag", ms=3000)
        driver.ok("absoluteMove", {"x": 0.5, "y": 0, "zoom": 0})
        lagged = ct.answer_status(driver.call("getStatus", {}))
        check(lagged.get("pantilt_status") == "IDLE" and lagged.get("pantilt", ("",))[0] == "0.000000",
              "the first GetStatus under a lag shows the move: %s" % lagged)
        control.command(command="status-lag", ms=0)
        ct.wait_status(driver, lambda items: items.get("pantilt_status") == "IDLE"
                       and items.get("pantilt", ("",))[0] == "0.500000")
        driver.ok("absoluteMove", {"x": -0.5, "y": 0, "zoom": 0})
        now = ct.answer_status(driver.call("getStatus", {}))
        check(now.get("pantilt_status") == "MOVING", "the first GetStatus without a lag: %s" % now)
    finally:
        control.close()
        driver.close()
        camera.stop()


def case_motion(env):
    """The motion alarm a command raises and clears reaches a pull point, in order."""
    path = env.path("control")
    camera = ct.Camera(env, "--no-auth", "--video", "none", "--control", path)
    control = Control(path)
    try:
        events = ce.Events(env, camera)
        subscription = events.subscribe(InitialTerminationTime="PT60S")
        subscription.pull()
        control.command(command="motion", active=True)
        control.command(command="motion", active=False)
        got = subscription.pull_until(lambda m: m[0] == ce.MOTION and m[3] == {"State": "false"})
        states = [m[3]["State"] for m in got if m[0] == ce.MOTION]
        check(states == ["true", "false"], "motion alarm from the control channel: %s" % states)
    finally:
        control.close()
        camera.stop()


def case_stdin(env):
    """Commands on standard input are answered on standard output, after the two URL
    lines; a socket path that is there already is refused, and the file left alone."""
    command = env.emulator + [env.args.tool, "--http-port", "0", "--rtsp-port", "0",
                              "--video", "none", "--control", "-"]
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env.program_env())
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(
        process.stdout.readline() for _ in range(4)))
    reader.start()
    try:
        process.stdin.write('{"command":"clock-skew","seconds":-60}\n\n{"command":"outage"}\n')
        process.stdin.flush()
        reader.join(ct.TIMEOUT * env.slow)
        check(len(lines) == 4 and lines[0].startswith("http://") and lines[1].startswith("rtsp://"),
              "standard output: %r" % lines)
        answers = [json.loads(line) for line in lines[2:4]] if len(lines) == 4 else []
        check([a.get("ok") for a in answers] == [True, False], "answers: %s" % answers)
    finally:
        process.terminate()
        try:
            process.wait(ct.TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    check(process.returncode == 0, "status %d" % process.returncode)

    taken = env.path("taken")
    with open(taken, "w") as f:
        f.write("someone's file\n")
    result = subprocess.run(env.emulator + [env.args.tool, "--http-port", "0", "--rtsp-port", "0",
                                            "--video", "none", "--control", taken],
                            capture_output=True, text=True, timeout=ct.TIMEOUT * env.slow,
                            env=env.program_env())
    check(result.returncode == 1 and "exists" in result.stderr,
          "a control path that exists: %d %s" % (result.returncode, result.stderr))
    with open(taken) as f:
        check(f.read() == "someone's file\n", "the file at the control path was touched")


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
    args.here = HERE
    args.clients = os.path.join(os.path.dirname(HERE), "onvif-clients")
    env = Env(args)
    CASES[args.case](env)
    sys.exit(report())


if __name__ == "__main__":
    main()
