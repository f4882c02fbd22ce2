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
import os
import sys
import threading
import time

from lxml import etree
import zeep.wsse.username

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "onvif"))
import camera_test as ct  # noqa: E402
import onvif_client as oc  # noqa: E402

check = ct.check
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
        self.clients = oc.Clients(env.args.onvif_dir, base, wsse=wsse)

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

    def call(self, operation, **args):
        binding = self.manager if operation == "Renew" else self.pull_point
        return self.events.clients.call(binding, operation, **args)

    def pull(self, timeout="PT5S", limit=100):
        """The messages of one pull, each as (topic, operation, source, data)."""
        self.call("PullMessages", Timeout=timeout, MessageLimit=limit)
        answer = self.events.clients.last_answer
        return [message_of(self.events.clients, m) for m in answer.iter(WSNT + "NotificationMessage")]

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

        alarm = everything.pull_until(lambda m: m[0] == MOTION and m[3] == {"State": "false"})
        states = [m[3]["State"] for m in alarm if m[0] == MOTION]
        check(states == ["true", "false"], "scheduled motion alarm: %s" % states)
        check(all(m[2] == {"Source": "VideoSource1"} for m in alarm if m[0] == MOTION),
              "motion alarm source")

        filtered = motion_only.pull_until(lambda m: m[3] == {"State": "false"} and m[1] == "Changed")
        check(set(m[0] for m in filtered) == {MOTION}, "filtered: %s" % topics(filtered))
        check([m[3]["State"] for m in filtered] == ["false", "true", "false"],
              "filtered states: %s" % topics(filtered))

        everything.call("SetSynchronizationPoint")
        synced = everything.pull()
        check(sorted(topics(synced)) == sorted(
            [(MOVE, "Initialized", {"PanTilt": "IDLE", "Zoom": "IDLE"}),
             (MOTION, "Initialized", {"State": "false"})]),
              "after SetSynchronizationPoint: %s" % topics(synced))
        check(motion_only.pull(timeout="PT0S") == [], "the other subscription got the sync point")
    finally:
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
    env = ct.Env(args)
    CASES[args.case](env)
    if ct.failures:
        print("%d check(s) failed" % len(ct.failures))
        sys.exit(1)
    print("0 checks failed")


if __name__ == "__main__":
    main()
