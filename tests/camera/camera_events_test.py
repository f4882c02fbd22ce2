#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of wsptzmd-camera's events service with real, unmodified clients:
Python's zeep on ONVIF's own event.wsdl (loaded offline through the
stand-ins), every answer and every tt:Message checked against ONVIF's
descriptions, and the npm `onvif` package's pull-point API.

Each case is one CTest test:
  camera_events_test.py --tool PATH --node-modules DIR --xmllint PATH
                        --onvif-dir DIR --work-dir DIR [--emulator CMDLINE] CASE

Every camera listens on 127.0.0.1 with free ports; every process is ended
by its own id. Times only bound the waits, except where a wait is what is
tested (a pull that must not answer before its timeout).
"""

import argparse
import datetime
import json
import os
import socket
import subprocess
import sys
import threading
import time

from lxml import etree
import zeep.wsse.username

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "onvif"))
import camera_test as ct  # noqa: E402
import onvif_client as oc  # noqa: E402
from harness import Env, check, report, wait_for  # noqa: E402

TT = "{http://www.onvif.org/ver10/schema}"
MOVE = "tns1:PTZController/wsptzmd:MoveStatus"
MOTION = "tns1:VideoSource/MotionAlarm"
PRESET = "tns1:PTZController/PTZPresets/"
RESOURCE_UNKNOWN = "{http://docs.oasis-open.org/wsrf/r-2}ResourceUnknownFault"
WSNT = "{http://docs.oasis-open.org/wsn/b-2}"
TEV = "{http://www.onvif.org/ver10/events/wsdl}"
USER, PASSWORD = "operator", "s3cret-pa55"


class Events:
    """zeep's clients of one camera, with what each pull received."""

    def __init__(self, env, camera, wsse=None):
        base = camera.device_url[: -len("device_service")]
        # Long enough for the longest pull the camera takes.
        self.clients = oc.Clients(env.args.onvif_dir, base, wsse=wsse, timeout=150)

    def subscribe(self, **args):
        answer = self.clients.call(oc.EVENTS, "CreatePullPointSubscription", **args)
        address = answer.SubscriptionReference.Address._value_1
        check(address.startswith("http://127.0.0.1:"), "subscription address %s" % address)
        return Subscription(self, address, answer)


class Subscription:
    def __init__(self, events, address, answer):
        self.events = events
        self.address = address
        self.answer = answer
        self.pull_point, self.manager = events.clients.subscription(address)
        self.log = []  # every message pulled

    def call(self, operation, **args):
        binding = self.manager if operation == "Renew" else self.pull_point
        return self.events.clients.call(binding, operation, **args)

    def pull(self, timeout="PT5S", limit=100):
        """The messages of one pull, each as (topic, operation, source, data)."""
        self.call("PullMessages", Timeout=timeout, MessageLimit=limit)
        answer = self.events.clients.last_answer
        got = [message_of(self.events.clients, m) for m in answer.iter(WSNT + "NotificationMessage")]
        self.log += got
        return got

    def pull_until(self, predicate, seconds=ct.TIMEOUT):
        """Every message pulled until one meets `predicate` (or the time is up)."""
        got = []
        deadline = time.time() + seconds
        while time.time() < deadline:
            got += self.pull()
            if any(predicate(m) for m in got):
                break
        return got


def message_of(clients, holder):
    """A notification as (topic, operation, source, data); its tt:Message
    parsed strictly by ONVIF's own schema and rendered again."""
    topic = holder.find(WSNT + "Topic")
    check(topic.get("Dialect") == "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
          "topic dialect %s" % topic.get("Dialect"))
    check(topic.nsmap.get("tns1") == "http://www.onvif.org/ver10/topics", "tns1 not in scope")
    node = holder.find(WSNT + "Message/" + TT + "Message")
    device = clients.clients[oc.DEVICE]
    element = device.get_element(TT + "Message")
    value = element.parse(node, device.wsdl.types)
    element.render(etree.Element("check"), value)
    check(value.UtcTime is not None, "a message without UtcTime")

    def items(group):
        return {i.Name: i.Value for i in (group.SimpleItem if group else [])}
    return (topic.text.strip(), value.PropertyOperation, items(value.Source), items(value.Data))


def utc_times(answer):
    """The UtcTime of each tt:Message of an answer, in seconds since 1970."""
    return [datetime.datetime.strptime(m.get("UtcTime"), "%Y-%m-%dT%H:%M:%S.%fZ")
            .replace(tzinfo=datetime.timezone.utc).timestamp()
            for m in answer.iter(TT + "Message")]


def topics(messages):
    return [(m[0], m[1], m[3]) for m in messages]


def idle_moving(data):
    return (data.get("PanTilt"), data.get("Zoom"))


def case_pull(env):
    """A pull point gets the state at once, then the head's move started
    and finished, a preset invoked and reached, and the motion alarm a
    tester scheduled, each in order; a synchronisation point repeats the
    state; a topic filter narrows what comes."""
    camera = ct.Camera(env, "--no-auth", "--video", "none", "--motion-alarm", "6:1")
    try:
        events = Events(env, camera)
        base = camera.device_url[: -len("device_service")]
        capabilities = events.clients.call(oc.DEVICE, "GetCapabilities", Category=["Events"])
        check(capabilities.Events.XAddr == base + "events_service" and
              capabilities.Events.WSPullPointSupport and capabilities.Device is None,
              "GetCapabilities Events: %s" % capabilities)
        services = events.clients.call(oc.DEVICE, "GetServices", IncludeCapability=True)
        check([s.XAddr for s in services if s.Namespace == TEV[1:-1]] == [base + "events_service"],
              "GetServices: %s" % [s.Namespace for s in services])
        properties = events.clients.call(oc.EVENTS, "GetEventProperties")
        listed = etree.tostring(properties.TopicSet._value_1[0]).decode() + "".join(
            etree.tostring(t).decode() for t in properties.TopicSet._value_1[1:])
        for name in ("PTZPresets", "Reached", "MoveStatus", "MotionAlarm"):
            check(name in listed, "topic set without %s" % name)
        everything = events.subscribe(InitialTerminationTime="PT60S")
        motion_only = events.subscribe(
            Filter={"_value_1": [etree.fromstring(
                '<wsnt:TopicExpression xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2" '
                'xmlns:tns1="http://www.onvif.org/ver10/topics" Dialect="http://www.onvif.org/'
                'ver10/tev/topicExpression/ConcreteSet">tns1:VideoSource//.</wsnt:TopicExpression>')]})
        first = everything.pull()
        check(topics(first) == [(MOVE, "Initialized", {"PanTilt": "IDLE", "Zoom": "IDLE"}),
                                (MOTION, "Initialized", {"State": "false"})],
              "first pull: %s" % topics(first))

        ptz = events.clients
        ptz.call(oc.PTZ, "AbsoluteMove", ProfileToken="Profile1",
                 Position={"PanTilt": {"x": 0.2, "y": 0}})
        moved = everything.pull_until(lambda m: m[0] == MOVE and idle_moving(m[3])[0] == "IDLE")
        statuses = [idle_moving(m[3]) for m in moved if m[0] == MOVE]
        check(statuses == [("MOVING", "IDLE"), ("IDLE", "IDLE")],
              "move status while moving: %s" % statuses)
        check(all(m[1] == "Changed" for m in moved if m[0] == MOVE), "moves are Changed")

        token = ptz.call(oc.PTZ, "SetPreset", ProfileToken="Profile1", PresetName="door")
        ptz.call(oc.PTZ, "AbsoluteMove", ProfileToken="Profile1",
                 Position={"PanTilt": {"x": -0.2, "y": 0.1}})
        everything.pull_until(lambda m: m[0] == MOVE and idle_moving(m[3])[0] == "IDLE")
        ptz.call(oc.PTZ, "GotoPreset", ProfileToken="Profile1", PresetToken=token)
        went = everything.pull_until(lambda m: m[0].startswith(PRESET + "Reached"))
        presets = [(m[0][len(PRESET):], m[3]) for m in went if m[0].startswith(PRESET)]
        check(presets == [("Invoked", {"PresetToken": token, "PresetName": "door"}),
                          ("Reached", {"PresetToken": token, "PresetName": "door"})],
              "preset events: %s" % presets)
        check(all(m[1] is None for m in went if m[0].startswith(PRESET)),
              "preset events are no properties")
        # Another move before the head is there: the preset is not reached.
        ptz.call(oc.PTZ, "AbsoluteMove", ProfileToken="Profile1",
                 Position={"PanTilt": {"x": -0.5, "y": 0}})
        everything.pull_until(lambda m: m[0] == MOVE and idle_moving(m[3])[0] == "IDLE")
        ptz.call(oc.PTZ, "GotoPreset", ProfileToken="Profile1", PresetToken=token)
        ptz.call(oc.PTZ, "AbsoluteMove", ProfileToken="Profile1",
                 Position={"PanTilt": {"x": -0.6, "y": 0}})
        left = everything.pull_until(lambda m: m[0].startswith(PRESET + "Aborted"))
        check([m[0][len(PRESET):] for m in left if m[0].startswith(PRESET)] ==
              ["Invoked", "Aborted"], "interrupted preset: %s" % topics(left))

        # The alarm may have come while the head moved: the whole log.
        cleared = lambda m: m[0] == MOTION and m[1] == "Changed" and m[3] == {"State": "false"}
        if not any(cleared(m) for m in everything.log):
            everything.pull_until(cleared)
        alarm = everything.log
        states = [m[3]["State"] for m in alarm if m[0] == MOTION and m[1] == "Changed"]
        check(states == ["true", "false"], "scheduled motion alarm: %s" % states)
        check(all(m[2] == {"Source": "VideoSource1"} for m in alarm if m[0] == MOTION),
              "motion alarm source")

        filtered = motion_only.pull_until(lambda m: m[3] == {"State": "false"} and m[1] == "Changed")
        check(set(m[0] for m in filtered) == {MOTION}, "filtered: %s" % topics(filtered))
        check([m[3]["State"] for m in filtered] == ["false", "true", "false"],
              "filtered states: %s" % topics(filtered))

        everything.call("SetSynchronizationPoint")
        # A pull takes at most its MessageLimit; the rest waits for the next.
        synced = everything.pull(limit=1)
        check(len(synced) == 1, "MessageLimit 1: %s" % topics(synced))
        synced += everything.pull()
        check(sorted(topics(synced)) == sorted(
            [(MOVE, "Initialized", {"PanTilt": "IDLE", "Zoom": "IDLE"}),
             (MOTION, "Initialized", {"State": "false"})]),
              "after SetSynchronizationPoint: %s" % topics(synced))
        check(motion_only.pull(timeout="PT0S") == [], "the other subscription got the sync point")
    finally:
        camera.stop()



def expect_fault(call, detail, *args, **kwargs):
    """The HTTP status and the detail's elements of a fault `call` must give."""
    try:
        call(*args, **kwargs)
    except oc.AnswerError as error:
        status, codes, details = error.args
        check(detail in details, "fault %s %s, not %s" % (codes, details, detail))
        return status
    check(False, "answered, expected %s" % detail)
    return None


def case_lifetime(env):
    """A subscription that is not renewed expires, Renew extends one,
    Unsubscribe ends one; a pull with nothing to say waits its timeout out
    while the camera answers other requests, and is answered at once when
    an event comes; every bound is refused with its fault."""
    camera = ct.Camera(env, "--no-auth", "--video", "none", "--motion-alarm", "%d:30" % (25 * env.slow))
    try:
        events = Events(env, camera)
        lapsing = events.subscribe(InitialTerminationTime="PT2S")
        renewed = events.subscribe(InitialTerminationTime="PT2S")
        renewed.pull(timeout="PT0S")
        answer = renewed.call("Renew", TerminationTime="PT30S")
        check((answer.TerminationTime - answer.CurrentTime).total_seconds() == 30,
              "Renew PT30S: %s" % answer)
        ended = events.subscribe()
        check(ended.call("Unsubscribe") is None, "Unsubscribe answers empty")
        check(expect_fault(ended.pull, RESOURCE_UNKNOWN) == 500, "pull after Unsubscribe")
        check(expect_fault(ended.call, RESOURCE_UNKNOWN, "Unsubscribe") == 500,
              "second Unsubscribe")
        # Past the two seconds it was given: its expiry is the case.
        time.sleep(3.5)
        check(expect_fault(lapsing.pull, RESOURCE_UNKNOWN) == 500, "pull after expiry")
        check(expect_fault(lapsing.call, RESOURCE_UNKNOWN, "Renew", TerminationTime="PT1M"),
              "renew after expiry")

        # A pull with nothing to say waits its timeout out, and no longer,
        # also past the time a connection is otherwise given (10 s);
        # GetStatus is answered meanwhile.
        got = {}

        def waiting_pull():
            began = time.time()
            got["messages"] = renewed.pull(timeout="PT12S")
            got["seconds"] = time.time() - began
        puller = threading.Thread(target=waiting_pull)
        puller.start()
        wait_until_held(env, renewed)
        began = time.time()
        events.clients.call(oc.PTZ, "GetStatus", ProfileToken="Profile1")
        check(time.time() - began < env.slow, "GetStatus waited for the pull")
        puller.join(ct.TIMEOUT)
        check(got.get("messages") == [], "empty pull: %s" % got)
        check(12 <= got.get("seconds", 0) < 12 + env.slow, "empty pull took %s s" % got.get("seconds"))

        # One pull at a time; a client that leaves its pull frees the
        # subscription for the next.
        began = time.time()
        puller = threading.Thread(target=lambda: renewed.pull(timeout="PT5S"))
        puller.start()
        check(wait_until_held(env, renewed) == "held",
              "a second pull while one waits is not refused with UnableToGetMessagesFault")
        puller.join(ct.TIMEOUT)
        leaving = socket.create_connection(("127.0.0.1", int(camera.device_url.split(":")[2].split("/")[0])))
        body = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>'
                '<PullMessages xmlns="%s"><Timeout>PT30S</Timeout><MessageLimit>9</MessageLimit>'
                '</PullMessages></s:Body></s:Envelope>' % TEV[1:-1]).encode()
        path = renewed.address[renewed.address.index("/onvif/"):]
        leaving.sendall(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml"
                        b"\r\nContent-Length: %d\r\n\r\n%s" % (path.encode(), len(body), body))
        wait_until_held(env, renewed)
        leaving.close()
        wait_for(lambda: probe_pull(renewed) == [], ct.TIMEOUT * env.slow,
                 "pull after a client left its pull")

        # The scheduled alarm answers a waiting pull as soon as it is raised.
        deadline = time.time() + ct.TIMEOUT * env.slow
        alarm = []
        while not alarm and time.time() < deadline:
            began = time.time()
            alarm = renewed.pull(timeout="PT60S")
        answered = time.time()
        check(topics(alarm) == [(MOTION, "Changed", {"State": "true"})], "alarm: %s" % alarm)
        raised = utc_times(events.clients.last_answer)[0] if alarm else answered
        if raised > began:  # the pull waited for it
            check(answered - raised < env.slow,
                  "the alarm's pull answered %.2f s after it" % (answered - raised))

        # Bounds.
        detail = expect_fault(renewed.pull, TEV + "PullMessagesFaultResponse", timeout="PT1H")
        check(detail == 500, "PullMessagesFaultResponse status")
        fault = events.clients.last_answer
        check(fault.findtext(".//" + TEV + "MaxTimeout") == "PT2M" and
              fault.findtext(".//" + TEV + "MaxMessageLimit") == "100",
              "the fault names the limits: %s" % etree.tostring(fault))
        check(len(renewed.pull(timeout="PT0S", limit=100000)) == 0,
              "a limit beyond the camera's is no fault")
        expect_fault(events.subscribe, WSNT + "UnacceptableInitialTerminationTimeFault",
                     InitialTerminationTime="PT48H")
        expect_fault(events.subscribe, WSNT + "UnacceptableInitialTerminationTimeFault",
                     InitialTerminationTime="2001-01-01T00:00:00Z")
        expect_fault(renewed.call, WSNT + "UnacceptableTerminationTimeFault", "Renew",
                     TerminationTime="P2D")
        held = [events.subscribe() for _ in range(16 - 1)]
        expect_fault(events.subscribe, WSNT + "SubscribeCreationFailedFault")
        held[0].call("Unsubscribe")
        again = events.subscribe()
        check(again.address not in [h.address for h in held], "an address used again")

        # A stop signal ends the camera while a pull waits: one that waits
        # for what comes after the initial state.
        again.pull(timeout="PT0S")
        puller = threading.Thread(target=lambda: expect_gone(again), daemon=True)
        puller.start()
        wait_until_held(env, again)
    finally:
        code, seconds, _ = camera.stop()
    check(code == 0 and seconds < 2 * env.slow,
          "stopped with a pull waiting: %s after %.1f s" % (code, seconds))


def probe_pull(subscription):
    """What a pull that waits for nothing gets: its messages, or "held"
    while another pull of the subscription waits at the camera."""
    try:
        return subscription.pull(timeout="PT0S")
    except oc.AnswerError as error:
        if WSNT + "UnableToGetMessagesFault" in error.args[2]:
            return "held"
        raise


def wait_until_held(env, subscription):
    """Waits until a pull of `subscription` waits at the camera."""
    return wait_for(lambda: probe_pull(subscription) == "held" and "held",
                    ct.TIMEOUT * env.slow, poll=0.05)


def expect_gone(subscription):
    try:
        subscription.pull(timeout="PT60S")
    except Exception:  # the camera went away: what the client sees
        pass


def case_auth(env):
    """With credentials every events operation but GetServiceCapabilities
    needs them, PullMessages on a subscription's address among them."""
    users = env.credentials("%s:%s\n" % (USER, PASSWORD))
    camera = ct.Camera(env, "--credentials", users, "--video", "none")
    try:
        wsse = zeep.wsse.username.UsernameToken(USER, PASSWORD, use_digest=True)
        subscription = Events(env, camera, wsse=wsse).subscribe()
        anyone = Events(env, camera)
        capabilities = anyone.clients.call(oc.EVENTS, "GetServiceCapabilities")
        check(capabilities.MaxPullPoints == 16, "MaxPullPoints %s" % capabilities.MaxPullPoints)
        for call in (lambda: anyone.subscribe(),
                     lambda: anyone.clients.call(oc.EVENTS, "GetEventProperties"),
                     lambda: Subscription(anyone, subscription.address, None).pull()):
            try:
                call()
                check(False, "answered without credentials")
            except oc.AnswerError as error:
                check("ter:NotAuthorized" in error.args[1], "fault %s" % (error.args,))
        check(len(subscription.pull(timeout="PT0S")) == 2, "the user's own pull")
    finally:
        camera.stop()


def case_npm(env):
    """The npm `onvif` package's event listener, as an integration uses
    it: the state first, then the head's move and the motion alarm."""
    camera = ct.Camera(env, "--no-auth", "--video", "none", "--motion-alarm", "4:1")
    listener = subprocess.Popen(
        ["node", os.path.join(env.args.clients, "event_listener.js"), camera.device_url],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env=env.client_env())
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(json.loads(l) for l in listener.stdout),
                              daemon=True)
    reader.start()
    try:
        def listened(predicate):
            """The topics heard once one meets `predicate` (or the time is up)."""
            wait_for(lambda: any(predicate(l) for l in list(lines)), ct.TIMEOUT, poll=0.1)
            return [l for l in list(lines) if "topic" in l]
        got = listened(lambda l: l.get("topic") == MOVE)
        check(lines and lines[0] == {"connected": True}, "listener: %s" % lines[:1])
        clients = Events(env, camera).clients
        clients.call(oc.PTZ, "RelativeMove", ProfileToken="Profile1",
                     Translation={"PanTilt": {"x": 0.1, "y": 0}})
        got = listened(lambda l: l.get("topic") == MOVE and l["operation"] == "Changed" and
                       l["data"]["PanTilt"] == "IDLE")
        got = listened(lambda l: l.get("topic") == MOTION and l["operation"] == "Changed" and
                       l["data"] == {"State": False})
        moves = [l["data"]["PanTilt"] for l in got if l["topic"] == MOVE]
        check(moves == ["IDLE", "MOVING", "IDLE"], "npm move statuses: %s" % moves)
        alarms = [(l["operation"], l["data"]["State"]) for l in got if l["topic"] == MOTION]
        check(alarms == [("Initialized", False), ("Changed", True), ("Changed", False)],
              "npm motion alarm: %s" % alarms)
        check(not any("eventsError" in l for l in lines), "events errors: %s" % lines)
    finally:
        listener.stdin.close()
        try:
            listener.wait(10)
        except subprocess.TimeoutExpired:
            listener.kill()
            listener.wait()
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
    args.here = HERE
    args.clients = os.path.join(os.path.dirname(HERE), "onvif-clients")
    env = Env(args)
    CASES[args.case](env)
    sys.exit(report())


if __name__ == "__main__":
    main()
