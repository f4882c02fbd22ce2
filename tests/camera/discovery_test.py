#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wsptzmd-camera's WS-Discovery, in a network namespace of the test's own.

  discovery_test.py [camera_test.py's options] CASE

The script runs itself again under `unshare -n` (as root), brings the
namespace's loopback up and routes the multicast group onto it, so that
no datagram leaves the machine and other tests' cameras are not seen.
The clients are the npm packages `onvif` (Discovery.probe) and
`node-onvif` (startProbe), unmodified, and a Probe socket of our own for
what they do not send.
"""

import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import uuid
import xml.etree.ElementTree as ET

# The shared cases' module is read from the source tree: leave no cache there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import camera_test as ct  # noqa: E402
from camera_test import TIMEOUT  # noqa: E402
from harness import Server, check, wait_for  # noqa: E402

GROUP, PORT = "239.255.255.250", 3702
NS = {"s": "http://www.w3.org/2003/05/soap-envelope",
      "a": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
      "d": "http://schemas.xmlsoap.org/ws/2005/04/discovery"}
ACTION = "http://schemas.xmlsoap.org/ws/2005/04/discovery/"
CAMERAS = 20


def enter_namespace():
    """Runs this script again inside a network namespace of its own; returns there."""
    if os.environ.get("WSPTZMD_DISCOVERY_NETNS") == os.environ.get("WSPTZMD_DISCOVERY_TOKEN", "-"):
        for command in (["ip", "link", "set", "lo", "up"],
                        ["ip", "route", "add", "224.0.0.0/4", "dev", "lo"]):
            subprocess.run(command, check=True, timeout=TIMEOUT)
        return
    token = uuid.uuid4().hex
    env = dict(os.environ, WSPTZMD_DISCOVERY_NETNS=token, WSPTZMD_DISCOVERY_TOKEN=token)
    try:
        result = subprocess.run(["unshare", "-n", "--", sys.executable] + sys.argv, env=env,
                                timeout=TIMEOUT * 5)
    except subprocess.TimeoutExpired:
        print("FAIL: the test in its namespace did not end")
        sys.exit(1)
    sys.exit(result.returncode)


class Camera(Server):
    """A camera on `address`, its URLs and its discovery endpoint read from what it prints."""

    def __init__(self, env, address="127.0.0.1", *options):
        # Bounded in time too: a camera the test loses ends by itself.
        command = env.command(env.args.tool, "--address", address, "--http-port", "0",
                              "--rtsp-port", "0", "--video", "none",
                              "--duration", str(TIMEOUT * 3), *options)
        super().__init__(command, env.program_env(), urls=[r"http://\S+", r"rtsp://\S+"],
                         name="camera", timeout=TIMEOUT * env.slow)
        self.device_url = self.urls[0].group(0)

    def endpoint(self):
        m = re.search(r"discovery: (urn:uuid:[0-9a-f-]{36}) on", self.stderr())
        return m.group(1) if m else None

    def stop(self):
        return super().stop()[0]


def probe(types="dn:NetworkVideoTransmitter", scopes="", match_by=None, message_id=None):
    message_id = message_id or "urn:uuid:%s" % uuid.uuid4()
    scope_element = "<d:Scopes%s>%s</d:Scopes>" % (' MatchBy="%s"' % match_by if match_by else "", scopes)
    return message_id, envelope("Probe", message_id, "<d:Probe><d:Types>%s</d:Types>%s</d:Probe>"
                                % (types, scope_element))


def resolve(address):
    message_id = "urn:uuid:%s" % uuid.uuid4()
    return message_id, envelope("Resolve", message_id, "<d:Resolve><a:EndpointReference><a:Address>%s"
                                "</a:Address></a:EndpointReference></d:Resolve>" % address)


def envelope(action, message_id, body):
    return ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="%s" xmlns:a="%s" xmlns:d="%s" '
            'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><s:Header><a:MessageID>%s</a:MessageID>'
            '<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To><a:Action>%s%s</a:Action></s:Header>'
            '<s:Body>%s</s:Body></s:Envelope>' % (NS["s"], NS["a"], NS["d"], message_id, ACTION, action, body))


class Asker:
    """A socket of our own that sends datagrams and collects what comes back."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))

    def send(self, text, to=(GROUP, PORT)):
        self.socket.sendto(text.encode() if isinstance(text, str) else text, to)

    def gather(self, seconds):
        """Every datagram in `seconds`, parsed: (sender, tree)."""
        got = []
        deadline = time.time() + seconds
        while time.time() < deadline:
            self.socket.settimeout(max(0.01, deadline - time.time()))
            try:
                data, sender = self.socket.recvfrom(65536)
            except socket.timeout:
                break
            got.append((sender, ET.fromstring(data)))
        return got


class Listener(threading.Thread):
    """A member of the group on loopback, as a VMS waiting for Hello and Bye is."""

    def __init__(self):
        super().__init__(daemon=True)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind((GROUP, PORT))
        self.socket.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                               socket.inet_aton(GROUP) + socket.inet_aton("127.0.0.1"))
        self.socket.settimeout(0.2)
        self.messages = []
        self.running = True
        self.start()

    def run(self):
        while self.running:
            try:
                data, _ = self.socket.recvfrom(65536)
                # The test's own hostile datagrams go to the group too.
                self.messages.append(ET.fromstring(data))
            except (socket.timeout, ET.ParseError):
                continue

    def of(self, action):
        return [m for m in self.messages if text(m, "s:Header/a:Action") == ACTION + action]

    def wait_for(self, action, count=1, seconds=TIMEOUT):
        wait_for(lambda: len(self.of(action)) >= count, seconds, poll=0.05)
        return self.of(action)

    def close(self):
        self.running = False
        self.join(TIMEOUT)
        self.socket.close()


def text(tree, path):
    e = tree.find(path, NS)
    return e.text if e is not None else None


def sequence(tree):
    e = tree.find("s:Header/d:AppSequence", NS)
    return (e.get("InstanceId"), int(e.get("MessageNumber"))) if e is not None else (None, None)


def matches(answers, message_id, kind="ProbeMatches"):
    return [(sender, t) for sender, t in answers
            if text(t, "s:Header/a:RelatesTo") == message_id and text(t, "s:Header/a:Action") == ACTION + kind]


def discovery_claims(env, camera):
    """What the device service says of discovery: (DiscoveryResolve, DiscoveryBye, mode)."""
    driver = ct.Driver(env, camera.device_url)
    if not check(driver.connected, "client did not connect: %s" % driver.hello):
        return None
    tds = 'xmlns="http://www.onvif.org/ver10/device/wsdl"'
    capabilities = driver.request("device", "<GetServiceCapabilities %s/>" % tds).get("xml") or ""
    mode = driver.request("device", "<GetDiscoveryMode %s/>" % tds).get("xml") or ""
    driver.close()
    flags = [re.search(r'%s="(\w+)"' % name, capabilities) for name in ("DiscoveryResolve", "DiscoveryBye")]
    found = re.search(r"DiscoveryMode>(\w+)<", mode)
    return tuple(f.group(1) if f else None for f in flags + [found])


def case_discovery_site(env):
    """20 cameras at once in one namespace, each on its own loopback address: the npm
    `onvif` probe and node-onvif's find every one, with its own endpoint and its device
    service as XAddrs; a unicast Probe to one address is answered by that camera alone."""
    cameras = [Camera(env, "127.0.1.%d" % (i + 1)) for i in range(CAMERAS)]
    try:
        probe_site(env, cameras)
    finally:
        for c in cameras:
            check(c.stop() == 0, "camera did not end with 0")


def probe_site(env, cameras):
    for c in cameras:
        check(re.fullmatch(r"http://127\.0\.1\.\d+:\d+/onvif/device_service", c.device_url),
              "camera printed %r" % c.device_url)
    wait_for(lambda: all(c.endpoint() for c in cameras), TIMEOUT, poll=0.05)
    wanted = {c.endpoint(): c.device_url for c in cameras}
    check(len(wanted) == CAMERAS and None not in wanted, "endpoints not %d distinct ones: %s"
          % (CAMERAS, list(wanted)))

    result = subprocess.run(["node", os.path.join(env.args.clients, "discovery_probe.js"), "3000"],
                            capture_output=True, text=True, timeout=TIMEOUT, env=env.client_env())
    found = json.loads(result.stdout.strip().splitlines()[-1]) if result.stdout.strip() else {}
    check("error" not in found and found, "probes: %r %s" % (result.stdout, result.stderr[-500:]))
    for client in ("onvif", "node_onvif"):
        got = {m["urn"]: m["xaddrs"] for m in found.get(client, [])}
        missing = [u for u in wanted if got.get(u) != [wanted[u]]]
        check(not missing and len(got) == CAMERAS,
              "%s found %d cameras; missing or wrong: %s" % (client, len(got), missing))

    asker = Asker()
    message_id, text_ = probe()
    asker.send(text_, ("127.0.1.5", PORT))
    answers = matches(asker.gather(1.5), message_id)
    check([s for s, _ in answers] == [("127.0.1.5", PORT)], "unicast Probe answered by %s"
          % [s for s, _ in answers])
    if answers:
        check(text(answers[0][1], ".//d:XAddrs") == cameras[4].device_url, "unicast answer's XAddrs")


def case_discovery_messages(env):
    """One camera and a listener: Hello when it serves, Bye when it stops, in one app
    sequence; a raw Probe with a matching scope and a Resolve of it are answered to the
    sender's port, a scope that does not match and hostile datagrams are not."""
    listener = Listener()
    camera = Camera(env)
    hellos = listener.wait_for("Hello")
    endpoint = camera.endpoint()
    if not check(len(hellos) == 1, "Hello: %d seen" % len(hellos)):
        camera.stop()
        return
    hello = hellos[0]
    check(text(hello, ".//a:Address") == endpoint and text(hello, ".//d:XAddrs") == camera.device_url,
          "Hello: %s %s" % (text(hello, ".//a:Address"), text(hello, ".//d:XAddrs")))
    instance, first = sequence(hello)
    claims = discovery_claims(env, camera)
    check(claims == ("true", "true", "Discoverable"), "the device service says %s" % (claims,))

    asker = Asker()
    asked = {}
    for label, (message_id, datagram) in (
            ("matching scope", probe(scopes="onvif://www.onvif.org/type ONVIF://www.onvif.org/name")),
            ("scope of another", probe(scopes="onvif://www.onvif.org/location/elsewhere")),
            ("scope cut in a segment", probe(scopes="onvif://www.onvif.org/typ")),
            ("Resolve", resolve(endpoint)),
            ("Resolve of another", resolve("urn:uuid:%s" % uuid.uuid4()))):
        asked[label] = message_id
        asker.send(datagram)
    answers = asker.gather(1.5)
    got = {label: matches(answers, mid, "ResolveMatches" if label.startswith("Resolve") else "ProbeMatches")
           for label, mid in asked.items()}
    for label, want in (("matching scope", 1), ("scope of another", 0), ("scope cut in a segment", 0),
                        ("Resolve", 1), ("Resolve of another", 0)):
        check(len(got[label]) == want, "%s: %d answers, not %d" % (label, len(got[label]), want))
    check(len(answers) == 2, "%d datagrams came back, not 2" % len(answers))
    numbers = []
    for label in ("matching scope", "Resolve"):
        for sender, tree in got[label]:
            check(sender == ("127.0.0.1", PORT), "%s from %s" % (label, sender))
            check(text(tree, ".//a:Address") == endpoint and text(tree, ".//d:XAddrs") == camera.device_url,
                  "%s: endpoint or XAddrs" % label)
            i, n = sequence(tree)
            check(i == instance, "%s: instance %s, Hello's %s" % (label, i, instance))
            numbers.append(n)
    check(sorted(numbers) == [first + 1, first + 2], "message numbers %s after Hello's %d" % (numbers, first))

    # A scope a client sets is matched from then on, in a new metadata version.
    driver = ct.Driver(env, camera.device_url)
    driver.request("device", '<SetScopes xmlns="http://www.onvif.org/ver10/device/wsdl">'
                   '<Scopes>onvif://www.onvif.org/location/lab7</Scopes></SetScopes>')
    driver.close()
    message_id, datagram = probe(scopes="onvif://www.onvif.org/location/lab7")
    asker.send(datagram)
    answered = matches(asker.gather(1.5), message_id)
    check(len(answered) == 1 and text(answered[0][1], ".//d:MetadataVersion") == "2",
          "after SetScopes: %s" % [text(t, ".//d:MetadataVersion") for _, t in answered])
    check(text(hello, ".//d:MetadataVersion") == "1", "Hello's metadata version")

    # What must not be answered: an answer sent back as if multicast, a DTD, junk, a Hello.
    answer_text = ET.tostring(got["matching scope"][0][1]) if got["matching scope"] else b""
    message_id, good = probe()
    for hostile in (answer_text, ET.tostring(hello),
                    '<!DOCTYPE s [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>' + probe()[1],
                    os.urandom(65000), b"<" * 60000):
        asker.send(hostile)
    asker.send(good)
    answers = asker.gather(1.5)
    check(len(answers) == 1 and matches(answers, message_id), "after hostile datagrams: %d answers" % len(answers))

    camera.stop()
    byes = listener.wait_for("Bye", seconds=5)
    check(len(byes) == 1 and text(byes[0], ".//a:Address") == endpoint, "Bye: %d seen" % len(byes))
    if byes:
        check(sequence(byes[0])[0] == instance and sequence(byes[0])[1] > first, "Bye's sequence")

    hellos_before = len(listener.of("Hello"))  # the hostile copy among them
    quiet = Camera(env, "127.0.0.1", "--no-discovery")
    message_id, datagram = probe()
    asker.send(datagram)
    answers = asker.gather(1.5)
    hellos = len(listener.of("Hello")) - hellos_before
    check(not answers and hellos == 0 and quiet.endpoint() is None,
          "--no-discovery: %d answers, %d Hellos, endpoint %s" % (len(answers), hellos, quiet.endpoint()))
    claims = discovery_claims(env, quiet)
    check(claims == ("false", "false", "NonDiscoverable"), "--no-discovery: the device service says %s"
          % (claims,))
    quiet.stop()
    listener.close()


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    enter_namespace()
    ct.CASES.clear()
    ct.CASES.update(CASES)
    ct.main()
