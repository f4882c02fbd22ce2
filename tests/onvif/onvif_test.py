#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of the ONVIF services with Python's zeep on ONVIF's own service
descriptions, against the services on a recording fake head.

Each case is one CTest test:
  onvif_test.py --server PATH --onvif-dir DIR --work-dir DIR [--emulator CMDLINE] CASE

The server listens on 127.0.0.1 on a free port and is found by the URL it
prints; after it, it prints one line per call on the head, which the cases
read to see what a request made of the head. Every process is ended by its
own id; times only bound the waits.
"""

import argparse
import base64
import datetime
import hashlib
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import http.client
import urllib.request

import requests
import requests.auth
import zeep.wsse.username
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import harness  # noqa: E402
import onvif_client as oc  # noqa: E402
from harness import check, failures, report, wait_for  # noqa: E402

TIMEOUT = 30  # seconds; only a hung program comes near it
USER, PASSWORD = "operator", "s3cret-pa55"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
TT = "http://www.onvif.org/ver10/schema"
PT_GENERIC = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace"
PT_DEGREES = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees"
PT_FOV = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"
ZOOM_DIGITAL = "http://www.onvif.org/ver10/tptz/ZoomSpaces/NormalizedDigitalPosition"
D, M, P = oc.DEVICE, oc.MEDIA, oc.PTZ
URL = r"http://127\.0\.0\.1:\d+/\S*device_service"



class Server(harness.Server):
    """The fake camera; `calls` gets each line it records."""

    def __init__(self, env, *options):
        super().__init__(env.command(env.args.server, *options), urls=[URL], calls=True,
                         timeout=TIMEOUT)
        self.env = env
        self.url = self.urls[0].group(0)
        self.base = self.url[: -len("device_service")]
        self.port = int(self.url.split(":")[2].split("/")[0])

    def drain(self):
        lines = []
        while True:
            try:
                lines.append(self.calls.get_nowait())
            except queue.Empty:
                return lines

    def next_call(self, prefix):
        """The next recorded call that starts with `prefix`."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                line = self.calls.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line.startswith(prefix):
                return line
        return None

    def calls_until(self, prefix):
        """The recorded calls up to the next one that starts with `prefix`."""
        lines = []
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                line = self.calls.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            lines.append(line)
            if line.startswith(prefix):
                return lines
        return lines + ["(no %s)" % prefix]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        code, _, _ = self.stop(timeout=10)
        check(code == 0, "server exit status %s" % code)
        if failures or exc[0]:
            print("server's stderr:\n" + self.stderr()[-4000:], flush=True)


class Env(harness.Env):
    def __init__(self, args):
        super().__init__(args, warm_registry=False)

    def clients(self, server, **kwargs):
        return oc.Clients(self.args.onvif_dir, server.base, **kwargs)

    def credentials(self):
        return super().credentials("# users\n%s:%s\n" % (USER, PASSWORD))


def post(server, path, body, headers=None, soap11=False):
    """(status, headers, body) of one POST."""
    connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=TIMEOUT)
    kind = 'text/xml; charset=utf-8' if soap11 else "application/soap+xml; charset=utf-8"
    connection.request("POST", "/onvif/" + path, body=body.encode() if isinstance(body, str)
                       else body, headers=dict({"Content-Type": kind}, **(headers or {})))
    response = connection.getresponse()
    answer = response.read()
    connection.close()
    return response.status, response, answer


def envelope(body, header="", ns=SOAP12):
    return ('<s:Envelope xmlns:s="%s" xmlns:tds="http://www.onvif.org/ver10/device/wsdl" '
            'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" '
            'xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl" xmlns:tt="%s">'
            "<s:Header>%s</s:Header><s:Body>%s</s:Body></s:Envelope>" % (ns, TT, header, body))


def fault_of(answer):
    """The fault's code and subcodes, or None for an answer."""
    root = etree.fromstring(answer)
    fault = root.find(".//{%s}Fault" % SOAP12)
    if fault is None:
        fault = root.find(".//{%s}Fault" % SOAP11)
        if fault is None:
            return None
        return [fault.findtext("faultcode")]
    return oc.fault_subcodes(fault)


def security_header(user, password, nonce=None, created=None):
    nonce = nonce or os.urandom(16)
    created = created or datetime.datetime.now(datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%S.000Z")
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode())
                              .digest()).decode()
    return ('<Security s:mustUnderstand="1" xmlns="http://docs.oasis-open.org/wss/2004/01/'
            'oasis-200401-wss-wssecurity-secext-1.0.xsd"><UsernameToken>'
            "<Username>%s</Username><Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
            'oasis-200401-wss-username-token-profile-1.0#PasswordDigest">%s</Password>'
            '<Nonce EncodingType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-'
            'message-security-1.0#Base64Binary">%s</Nonce><Created xmlns="http://docs.oasis-open.'
            'org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">%s</Created>'
            "</UsernameToken></Security>" % (user, digest, base64.b64encode(nonce).decode(),
                                             created))


GET_STATUS = "<tptz:GetStatus><tptz:ProfileToken>Profile1</tptz:ProfileToken></tptz:GetStatus>"


def status_position(clients):
    s = clients.call(P, "GetStatus", ProfileToken="Profile1")
    return s.Position.PanTilt.x, s.Position.PanTilt.y, s.Position.Zoom.x


def close(a, b, tolerance=1e-4):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def expect_fault(clients, binding, operation, subcode, **args):
    try:
        clients.call(binding, operation, **args)
    except oc.AnswerError as error:
        status, codes = error.args[:2]
        return check(subcode in codes, "%s: fault %s, not %s" % (operation, codes, subcode))
    return check(False, "%s: answered, expected %s" % (operation, subcode))


# ---- cases ---------------------------------------------------------------


def case_device_media(env):
    """Every device and media operation through zeep, each answer checked
    against ONVIF's descriptions, with what it made of the head."""
    with Server(env) as server:
        c = env.clients(server)
        host = "127.0.0.1:%d" % server.port
        c.call(D, "GetSystemDateAndTime")
        caps = c.call(D, "GetCapabilities", Category=["All"])
        check(caps.Media.XAddr == "http://%s/onvif/media_service" % host, "media XAddr %s"
              % caps.Media.XAddr)
        check(caps.PTZ.XAddr == "http://%s/onvif/ptz_service" % host, "ptz XAddr")
        services = c.call(D, "GetServices", IncludeCapability=True)
        check(sorted(s.XAddr for s in services) == sorted(
            "http://%s/onvif/%s_service" % (host, n) for n in ("device", "media", "ptz")),
            "GetServices addresses")
        expect_fault(c, D, "GetCapabilities", "ter:NoSuchService", Category=["Events"])
        for op in ("GetServiceCapabilities", "GetDeviceInformation", "GetScopes", "GetHostname",
                   "GetNTP", "GetDNS", "GetEndpointReference"):
            c.call(D, op)
        interface = c.call(D, "GetNetworkInterfaces")[0]
        check(interface.Info.HwAddress == "02:00:00:00:00:01" and
              interface.IPv6.Config.Manual[0].Address == "::1", "GetNetworkInterfaces: %s" % interface)

        c.call(M, "GetServiceCapabilities")
        profiles = c.call(M, "GetProfiles")
        check(len(profiles) == 1, "one profile")
        p = profiles[0]
        check(p.VideoEncoderConfiguration.Encoding == "H264", "H.264 encoder")
        check(p.PTZConfiguration.NodeToken == "PTZNode1", "PTZ configuration in the profile")
        check(p.MetadataConfiguration.PTZStatus.Status and p.MetadataConfiguration.PTZStatus.Position,
              "metadata filter shown")
        c.call(M, "GetProfile", ProfileToken="Profile1")
        expect_fault(c, M, "GetProfile", "ter:NoProfile", ProfileToken="Nope")
        check(len(c.call(M, "GetVideoSources")) == 1, "one video source")
        for op in ("GetVideoSourceConfigurations", "GetVideoEncoderConfigurations"):
            c.call(M, op)
        c.call(M, "GetVideoEncoderConfiguration", ConfigurationToken="VideoEncoderConfiguration1")
        c.call(M, "GetVideoEncoderConfigurationOptions", ProfileToken="Profile1")
        expect_fault(c, M, "GetVideoEncoderConfigurationOptions", "ter:NoConfig",
                     ConfigurationToken="Other")
        server.drain()
        uri = c.call(M, "GetStreamUri", ProfileToken="Profile1",
                     StreamSetup={"Stream": "RTP-Unicast", "Transport": {"Protocol": "RTSP"}})
        check(uri.Uri == "rtsp://127.0.0.1:8554/ptz", "stream URI %s" % uri.Uri)
        check(server.next_call("stream_uri") == "stream_uri '%s'" % host, "stream_uri got the Host")
        expect_fault(c, M, "GetStreamUri", "ter:InvalidStreamSetup", ProfileToken="Profile1",
                     StreamSetup={"Stream": "RTP-Multicast", "Transport": {"Protocol": "UDP"}})

        c.call(M, "GetMetadataConfigurations")
        c.call(M, "GetCompatibleMetadataConfigurations", ProfileToken="Profile1")
        c.call(M, "GetMetadataConfigurationOptions", ConfigurationToken="MetadataConfiguration1")
        config = c.call(M, "GetMetadataConfiguration", ConfigurationToken="MetadataConfiguration1")
        config.PTZStatus.Position = False
        c.call(M, "SetMetadataConfiguration", Configuration=config, ForcePersistence=False)
        check(server.next_call("set_filter") == "set_filter status 1 position 0", "filter set")
        after = c.call(M, "GetMetadataConfiguration", ConfigurationToken="MetadataConfiguration1")
        check(after.PTZStatus.Status is True and after.PTZStatus.Position is False,
              "filter read back")
        config.PTZStatus.Status = False
        expect_fault(c, M, "SetMetadataConfiguration", "ter:ConfigModify", Configuration=config,
                     ForcePersistence=False)
        config.token = "Other"
        expect_fault(c, M, "SetMetadataConfiguration", "ter:NoConfig", Configuration=config,
                     ForcePersistence=False)
        c.call(M, "SetSynchronizationPoint", ProfileToken="Profile1")
        check(server.next_call("synchronization_point") is not None, "synchronization point")
        expect_fault(c, M, "GetSnapshotUri", "ter:ActionNotSupported", ProfileToken="Profile1")


def case_ptz(env):
    """Every PTZ operation through zeep: the node's spaces, the moves in
    each space as the head receives them, presets and home."""
    with Server(env) as server:
        c = env.clients(server)
        caps = c.call(P, "GetServiceCapabilities")
        check(caps.MoveStatus is True and caps.StatusPosition is True, "MoveStatus/StatusPosition")
        node = c.call(P, "GetNode", NodeToken="PTZNode1")
        spaces = node.SupportedPTZSpaces
        check({s.URI for s in spaces.AbsolutePanTiltPositionSpace} == {PT_GENERIC, PT_DEGREES},
              "absolute pan-tilt spaces")
        check(PT_FOV in {s.URI for s in spaces.RelativePanTiltTranslationSpace}, "FOV space")
        degrees = [s for s in spaces.AbsolutePanTiltPositionSpace if s.URI == PT_DEGREES][0]
        check((degrees.YRange.Min, degrees.YRange.Max) == (-90, 90), "tilt range in degrees")
        c.call(P, "GetNodes")
        expect_fault(c, P, "GetNode", "ter:NoEntity", NodeToken="Other")
        c.call(P, "GetConfigurations")
        c.call(P, "GetConfiguration", PTZConfigurationToken="PTZConfiguration1")
        c.call(P, "GetConfigurationOptions", ConfigurationToken="PTZConfiguration1")
        expect_fault(c, P, "GetConfiguration", "ter:NoConfig", PTZConfigurationToken="Other")

        server.drain()
        moves = [
            # (request, arguments, the head's call, GetStatus after it)
            ("AbsoluteMove", {"Position": {"PanTilt": {"x": 0.5, "y": -0.25}, "Zoom": {"x": 0.5}}},
             "absolute_move 90.000000 -45.000000 5000 speed - -", (0.5, -0.25, 0.50005)),
            ("AbsoluteMove", {"Position": {"PanTilt": {"x": -30, "y": 10, "space": PT_DEGREES},
                                           "Zoom": {"x": 20, "space": ZOOM_DIGITAL}},
                              "Speed": {"PanTilt": {"x": 0.5, "y": 0.25}, "Zoom": {"x": 1}}},
             "absolute_move -30.000000 10.000000 9999 speed 0.500000 1.000000",
             (-30 / 180, 10 / 180, 1)),
            ("AbsoluteMove", {"Position": {"Zoom": {"x": 1, "space": ZOOM_DIGITAL}}},
             "absolute_move - - 0 speed - -", (-30 / 180, 10 / 180, 0)),
            ("RelativeMove", {"Translation": {"PanTilt": {"x": 0.1, "y": 0}}},
             "relative_move 18.000000 0.000000 - speed - -", (-12 / 180, 10 / 180, 0)),
            # The right edge of the view: half the 60 degree field of view.
            ("RelativeMove", {"Translation": {"PanTilt": {"x": 1, "y": 0, "space": PT_FOV}}},
             "relative_move 30.000000 0.000000 - speed - -", (18 / 180, 10 / 180, 0)),
            # Past the upper tilt limit: stops at it.
            ("RelativeMove", {"Translation": {"PanTilt": {"x": 0, "y": 1}}},
             "relative_move 0.000000 80.000000 - speed - -", (18 / 180, 0.5, 0)),
            ("RelativeMove", {"Translation": {"Zoom": {"x": 0.25}}},
             "relative_move - - 2500 speed - -", (18 / 180, 0.5, 2500 / 9999)),
            ("ContinuousMove", {"Velocity": {"PanTilt": {"x": 0.5, "y": -1}, "Zoom": {"x": 0.2}},
                                "Timeout": "PT5S"},
             "continuous_move 0.500000 -1.000000 0.200000 timeout 5.000000", None),
            ("ContinuousMove", {"Velocity": {"Zoom": {"x": -1}}},
             "continuous_move - - -1.000000 timeout 10.000000", None),
            ("Stop", {"PanTilt": True, "Zoom": False}, "stop pantilt -", None),
            ("Stop", {}, "stop pantilt zoom", None),
        ]
        for operation, args, call, status in moves:
            c.call(P, operation, ProfileToken="Profile1", **args)
            got = server.next_call(call.split()[0])
            check(got == call, "%s %s: head got %r, not %r" % (operation, args, got, call))
            if status:
                at = status_position(c)
                check(close(at, status), "%s %s: status %s, not %s" % (operation, args, at, status))

        # Zoomed in to 4x, the right edge of the view is 7.5 degrees away.
        zoom_4x = round(3 / 19 * 9999)
        c.call(P, "AbsoluteMove", ProfileToken="Profile1",
               Position={"PanTilt": {"x": 0, "y": 0}, "Zoom": {"x": 4, "space": ZOOM_DIGITAL}})
        check(server.next_call("absolute_move") == "absolute_move 0.000000 0.000000 %d speed - -"
              % zoom_4x, "zoom to 4x")
        c.call(P, "RelativeMove", ProfileToken="Profile1",
               Translation={"PanTilt": {"x": 1, "y": -1, "space": PT_FOV}})
        line = server.next_call("relative_move").split()
        magnification = 1 + 19 * zoom_4x / 9999
        check(close((float(line[1]), float(line[2])),
                    (30 / magnification, -30 / magnification * 9 / 16), 1e-5),
              "FOV move at 4x: %s" % line)

        # Presets and home.
        token = c.call(P, "SetPreset", ProfileToken="Profile1", PresetName="door")
        presets = c.call(P, "GetPresets", ProfileToken="Profile1")
        check([(p.token, p.Name) for p in presets] == [(token, "door")], "preset listed")
        expect_fault(c, P, "SetPreset", "ter:PresetExist", ProfileToken="Profile1",
                     PresetName="door")
        expect_fault(c, P, "SetPreset", "ter:NoToken", ProfileToken="Profile1", PresetToken="x9")
        expect_fault(c, P, "SetPreset", "ter:InvalidPresetName", ProfileToken="Profile1",
                     PresetName="n" * 65)
        c.call(P, "GotoPreset", ProfileToken="Profile1", PresetToken=token)
        check(server.next_call("goto_preset") == "goto_preset '%s' speed - -" % token, "goto")
        expect_fault(c, P, "GotoPreset", "ter:NoToken", ProfileToken="Profile1", PresetToken="x9")
        for i in range(31):
            c.call(P, "SetPreset", ProfileToken="Profile1", PresetName="p%d" % i)
        expect_fault(c, P, "SetPreset", "ter:TooManyPresets", ProfileToken="Profile1")
        c.call(P, "RemovePreset", ProfileToken="Profile1", PresetToken=token)
        expect_fault(c, P, "RemovePreset", "ter:NoToken", ProfileToken="Profile1",
                     PresetToken=token)
        # A speed the head cannot move at is the client's fault, not a 200.
        expect_fault(c, P, "AbsoluteMove", "ter:InvalidSpeed", ProfileToken="Profile1",
                     Position={"PanTilt": {"x": 0.5, "y": 0}},
                     Speed={"PanTilt": {"x": 0, "y": 0}})
        expect_fault(c, P, "GotoPreset", "ter:InvalidSpeed", ProfileToken="Profile1",
                     PresetToken=c.call(P, "GetPresets", ProfileToken="Profile1")[0].token,
                     Speed={"Zoom": {"x": 0}})
        c.call(P, "SetHomePosition", ProfileToken="Profile1")
        check(server.next_call("set_home") == "set_home", "set home")
        c.call(P, "GotoHomePosition", ProfileToken="Profile1", Speed={"Zoom": {"x": 0.5}})
        check(server.next_call("goto_home") == "goto_home speed - 0.500000", "goto home")
        server.drain()
        c.call(P, "GetStatus", ProfileToken="Profile1")
        check(server.next_call("render_status") == "render_status %s %s" % (
            PT_GENERIC, "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace"),
            "GetStatus renders in the configuration's spaces")


def case_no_video(env):
    """A profile without video: no video parts, and no field-of-view space,
    which needs a view."""
    with Server(env, "--no-video") as server:
        c = env.clients(server)
        p = c.call(M, "GetProfiles")[0]
        check(p.VideoSourceConfiguration is None and p.VideoEncoderConfiguration is None,
              "no video configurations")
        check(len(c.call(M, "GetVideoSources")) == 0, "no video source")
        expect_fault(c, M, "GetVideoEncoderConfigurationOptions", "ter:NoConfig")
        spaces = c.call(P, "GetNode", NodeToken="PTZNode1").SupportedPTZSpaces
        check(PT_FOV not in {s.URI for s in spaces.RelativePanTiltTranslationSpace},
              "no FOV space")
        expect_fault(c, P, "RelativeMove", "ter:SpaceNotSupported", ProfileToken="Profile1",
                     Translation={"PanTilt": {"x": 1, "y": 0, "space": PT_FOV}})


# (what, path, body, HTTP status, subcode that must be among the fault's codes)
FAULTS = [
    ("unsupported action", "ptz_service",
     envelope("<tptz:GetPresetTours><tptz:ProfileToken>Profile1</tptz:ProfileToken>"
              "</tptz:GetPresetTours>"), 500, "ter:ActionNotSupported"),
    ("action of a service the device lacks", "device_service",
     envelope('<GetEventProperties xmlns="http://www.onvif.org/ver10/events/wsdl"/>'), 500,
     "ter:ActionNotSupported"),
    ("unknown action", "device_service", envelope('<Frobnicate xmlns="urn:x"/>'), 400,
     "ter:UnknownAction"),
    ("unknown profile", "ptz_service",
     envelope("<tptz:GetStatus><tptz:ProfileToken>P9</tptz:ProfileToken></tptz:GetStatus>"),
     400, "ter:NoProfile"),
    ("position out of range", "ptz_service",
     envelope('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
              '<tt:PanTilt x="0" y="0.75"/></tptz:Position></tptz:AbsoluteMove>'), 400,
     "ter:InvalidPosition"),
    ("zoom out of range", "ptz_service",
     envelope('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
              '<tt:Zoom x="21" space="%s"/></tptz:Position></tptz:AbsoluteMove>' % ZOOM_DIGITAL),
     400, "ter:InvalidPosition"),
    ("unsupported space", "ptz_service",
     envelope('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
              '<tt:PanTilt x="0" y="0" space="http://www.onvif.org/ver10/tptz/PanTiltSpaces/'
              'DigitalPositionSpace"/></tptz:Position></tptz:AbsoluteMove>'), 400,
     "ter:SpaceNotSupported"),
    ("velocity out of range", "ptz_service",
     envelope('<tptz:ContinuousMove><tptz:ProfileToken>Profile1</tptz:ProfileToken>'
              '<tptz:Velocity><tt:PanTilt x="1.5" y="0"/></tptz:Velocity></tptz:ContinuousMove>'),
     400, "ter:InvalidVelocity"),
    ("timeout out of range", "ptz_service",
     envelope('<tptz:ContinuousMove><tptz:ProfileToken>Profile1</tptz:ProfileToken>'
              '<tptz:Velocity><tt:Zoom x="1"/></tptz:Velocity><tptz:Timeout>PT1H</tptz:Timeout>'
              '</tptz:ContinuousMove>'), 400, "ter:TimeoutNotSupported"),
    ("speed out of range", "ptz_service",
     envelope('<tptz:GotoHomePosition><tptz:ProfileToken>Profile1</tptz:ProfileToken>'
              '<tptz:Speed><tt:Zoom x="-1"/></tptz:Speed></tptz:GotoHomePosition>'), 400,
     "ter:InvalidSpeed"),
    # A speed of 0 the head cannot move at, however it is written.
    ("zero speed", "ptz_service",
     envelope('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
              '<tt:PanTilt x="0.5" y="0"/></tptz:Position><tptz:Speed><tt:PanTilt x="0" y="0"/>'
              '</tptz:Speed></tptz:AbsoluteMove>'), 400, "ter:InvalidSpeed"),
    ("speed below a float's range", "ptz_service",
     envelope('<tptz:GotoHomePosition><tptz:ProfileToken>Profile1</tptz:ProfileToken>'
              '<tptz:Speed><tt:Zoom x="4.9e-324"/></tptz:Speed></tptz:GotoHomePosition>'), 400,
     "ter:InvalidSpeed"),
    ("hexadecimal coordinate", "ptz_service",
     envelope('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
              '<tt:PanTilt x="0x1p-2" y="0"/></tptz:Position></tptz:AbsoluteMove>'), 400,
     "ter:InvalidArgs"),
    ("coordinate not a number", "ptz_service",
     envelope('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
              '<tt:PanTilt x="NaN" y="0"/></tptz:Position></tptz:AbsoluteMove>'), 400,
     "ter:InvalidArgs"),
    ("malformed XML", "ptz_service", "<s:Envelope xmlns:s='%s'><s:Body>" % SOAP12, 400,
     "ter:WellFormed"),
    ("entity declarations", "device_service",
     '<?xml version="1.0"?><!DOCTYPE s:Envelope [<!ENTITY a "aaaaaaaaaa">'
     '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>' + envelope("<tds:GetScopes>&b;</tds:GetScopes>"),
     400, "ter:WellFormed"),
    ("not an envelope", "device_service", '<tds:GetScopes xmlns:tds="%s"/>'
     % "http://www.onvif.org/ver10/device/wsdl", 500, "env:VersionMismatch"),
    ("envelope of another version", "device_service",
     envelope("<tds:GetScopes/>", ns="urn:soap-0.9"), 500, "env:VersionMismatch"),
    ("two operations", "device_service", envelope("<tds:GetScopes/><tds:GetScopes/>"), 400,
     "ter:InvalidArgs"),
    ("empty body", "device_service", envelope(""), 400, "ter:Tag"),
    ("header not understood", "device_service",
     envelope("<tds:GetScopes/>", header='<x:Billing xmlns:x="urn:x" s:mustUnderstand="true"/>'),
     500, "env:MustUnderstand"),
    ("SOAP 1.1 fault", "ptz_service",
     envelope("<tptz:GetStatus><tptz:ProfileToken>P9</tptz:ProfileToken></tptz:GetStatus>",
              ns=SOAP11), 500, "env:Client"),
]


def case_faults(env):
    """Each bad request gets its fault while a good client keeps its answers."""
    with Server(env) as server:
        good = env.clients(server)
        for what, path, body, status, subcode in FAULTS:
            got, response, answer = post(server, path, body)
            check(got == status, "%s: HTTP %d, not %d" % (what, got, status))
            codes = fault_of(answer)
            check(codes is not None and subcode in codes, "%s: fault %s, not %s" % (what, codes,
                                                                                   subcode))
            good.call(P, "GetStatus", ProfileToken="Profile1")
        # SOAP 1.1 is answered in SOAP 1.1.
        got, response, answer = post(server, "ptz_service", envelope(GET_STATUS, ns=SOAP11),
                                     soap11=True)
        root = etree.fromstring(answer)
        check(got == 200 and root.tag == "{%s}Envelope" % SOAP11, "SOAP 1.1 answer")
        check(response.getheader("Content-Type", "").startswith("text/xml"), "SOAP 1.1 type")
        check(root.find(".//{http://www.onvif.org/ver20/ptz/wsdl}PTZStatus") is not None,
              "SOAP 1.1 status")
        # A Host that cannot be written into an address gives way to the
        # address the client reached.
        got, _, answer = post(server, "device_service",
                              envelope("<tds:GetServices><tds:IncludeCapability>false"
                                       "</tds:IncludeCapability></tds:GetServices>"),
                              headers={"Host": "a'b@c"})
        addresses = [e.text for e in etree.fromstring(answer).iter(
            "{http://www.onvif.org/ver10/device/wsdl}XAddr")]
        check(got == 200 and addresses and all(a.startswith("http://127.0.0.1:%d/" % server.port)
                                                 for a in addresses), "bad Host: %s" % addresses)
        connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=TIMEOUT)
        connection.request("GET", "/onvif/device_service")
        response = connection.getresponse()
        response.read()
        check(response.status == 405 and response.getheader("Allow") == "POST", "GET refused")
        connection.close()


def raw_socket(server):
    s = socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT)
    return s


def read_all(s):
    data = b""
    while True:
        try:
            chunk = s.recv(65536)
        except (ConnectionResetError, socket.timeout):
            break
        if not chunk:
            break
        data += chunk
    return data


def case_http_limits(env):
    """An oversized body is refused unread, a body of unknown length too,
    a slow client is cut off and a flood of connections is held at the
    limit, while a good client keeps its answers."""
    with Server(env, "--timeout-ms", "1500", "--max-connections", "6") as server:
        good = env.clients(server)
        # Headers that announce a megabyte, and no body: the answer comes anyway.
        s = raw_socket(server)
        s.sendall(b"POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  b"Content-Type: application/soap+xml\r\nContent-Length: 1048576\r\n\r\n")
        head = s.recv(4096)
        check(head.startswith(b"HTTP/1.1 413"), "oversized body: %r" % head[:40])
        s.close()
        s = raw_socket(server)
        s.sendall(b"POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  b"Transfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n")
        head = s.recv(4096)
        check(head.startswith(b"HTTP/1.1 411"), "chunked body: %r" % head[:40])
        s.close()
        good.call(P, "GetStatus", ProfileToken="Profile1")

        # A client that sends half a request and stops; another one that
        # trickles a byte at a time: both are cut off, others are served.
        slow = raw_socket(server)
        slow.sendall(b"POST /onvif/ptz_service HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Len")
        trickle = raw_socket(server)
        started = time.monotonic()
        request = (b"POST /onvif/ptz_service HTTP/1.1\r\nHost: 127.0.0.1\r\n" + b"X: y\r\n" * 200)
        cut = False
        for byte in request:
            try:
                trickle.sendall(bytes([byte]))
            except (BrokenPipeError, ConnectionResetError):
                cut = True
                break
            good.call(P, "GetStatus", ProfileToken="Profile1")
            if time.monotonic() - started > 6:
                break
        check(cut or read_all(trickle) == b"", "trickling client cut off")
        slow.settimeout(5)
        check(read_all(slow) == b"", "silent client cut off")
        check(time.monotonic() - started < 6, "cut off within the timeout")
        slow.close()
        trickle.close()

        # Six idle connections take every place; the seventh is closed at
        # once; after the idle ones are cut off, clients are served again.
        held = server.descriptors()
        idle = [raw_socket(server) for _ in range(6)]
        wait_for(lambda: server.descriptors() >= held + 6, TIMEOUT, "the idle connections taken")
        extra = raw_socket(server)
        extra.settimeout(5)
        try:
            extra.sendall(envelope(GET_STATUS).encode())
        except (BrokenPipeError, ConnectionResetError):
            pass
        check(read_all(extra) == b"", "connection beyond the limit closed")
        extra.close()
        for s in idle:
            s.settimeout(5)
            read_all(s)
            s.close()
        good.call(P, "GetStatus", ProfileToken="Profile1")


def case_auth(env):
    """WS-Security UsernameToken and HTTP Digest both admit the user; no,
    wrong, stale or replayed credentials are refused as ONVIF says, while a
    good client keeps its answers; no output shows the password."""
    with Server(env, "--credentials", env.credentials()) as server:
        ws = env.clients(server, wsse=zeep.wsse.username.UsernameToken(USER, PASSWORD,
                                                                       use_digest=True))
        session = requests.Session()
        session.auth = requests.auth.HTTPDigestAuth(USER, PASSWORD)
        digest = env.clients(server, session=session)
        anyone = env.clients(server)
        for clients, how in ((ws, "WS-Security"), (digest, "HTTP Digest")):
            clients.call(D, "GetDeviceInformation")
            clients.call(M, "GetProfiles")
            clients.call(P, "AbsoluteMove", ProfileToken="Profile1",
                         Position={"PanTilt": {"x": 0.1, "y": 0.1}})
            check(close(status_position(clients)[:2], (0.1, 0.1)), how + " moved the head")

        # What anyone may call, and what needs a user.
        anyone.call(D, "GetSystemDateAndTime")
        anyone.call(D, "GetCapabilities", Category=["All"])
        anyone.call(D, "GetServices", IncludeCapability=False)
        status, response, answer = post(server, "ptz_service", envelope(GET_STATUS))
        check(status == 401 and "Digest" in (response.getheader("WWW-Authenticate") or ""),
              "no credentials: HTTP %d, challenge %r" % (status,
                                                        response.getheader("WWW-Authenticate")))

        now = datetime.datetime.now(datetime.timezone.utc)
        stale = (now - datetime.timedelta(minutes=10)).strftime("%Y-%m-%dT%H:%M:%SZ")
        future = (now + datetime.timedelta(minutes=10)).strftime("%Y-%m-%dT%H:%M:%SZ")
        replayed = envelope(GET_STATUS, header=security_header(USER, PASSWORD))
        status, _, _ = post(server, "ptz_service", replayed)
        check(status == 200, "a fresh token: HTTP %d" % status)
        refused = [
            ("replayed nonce", replayed),
            ("wrong password", envelope(GET_STATUS, header=security_header(USER, "guess"))),
            ("unknown user", envelope(GET_STATUS, header=security_header("nobody", PASSWORD))),
            ("stale Created", envelope(GET_STATUS, header=security_header(USER, PASSWORD,
                                                                          created=stale))),
            ("Created in the future", envelope(GET_STATUS, header=security_header(
                USER, PASSWORD, created=future))),
            ("password in clear text", envelope(GET_STATUS, header=security_header(
                USER, PASSWORD).replace("#PasswordDigest", "#PasswordText"))),
        ]
        for what, body in refused:
            status, _, answer = post(server, "ptz_service", body)
            codes = fault_of(answer)
            check(status == 400 and codes and "ter:NotAuthorized" in codes,
                  "%s: HTTP %d %s" % (what, status, codes))
            ws.call(P, "GetStatus", ProfileToken="Profile1")
        wrong = requests.Session()
        wrong.auth = requests.auth.HTTPDigestAuth(USER, "guess")
        r = wrong.post(server.base + "ptz_service", data=envelope(GET_STATUS), timeout=TIMEOUT,
                       headers={"Content-Type": "application/soap+xml"})
        check(r.status_code == 401, "wrong HTTP Digest: HTTP %d" % r.status_code)
        digest.call(P, "GetStatus", ProfileToken="Profile1")
    output = "\n".join(server.drain()) + server.stderr()
    check(PASSWORD not in output, "the password appears in the server's output")


def digest_header(challenge, method, uri, nc=1, user=USER, password=PASSWORD, nonce=None):
    """The Authorization of a client that answers `challenge` with qop=auth."""
    params = urllib.request.parse_keqv_list(urllib.request.parse_http_list(challenge[7:]))
    nonce = nonce or params["nonce"]
    md5 = lambda text: hashlib.md5(text.encode()).hexdigest()  # noqa: E731
    cnonce, count = "0a4f113b", "%08x" % nc
    response = md5(":".join([md5(":".join([user, params["realm"], password])), nonce, count,
                             cnonce, "auth", md5(method + ":" + uri)]))
    return ('Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s", qop=auth, '
            'nc=%s, cnonce="%s", algorithm=MD5' % (user, params["realm"], nonce, uri, response,
                                                   count, cnonce))


MOVE = ('<tptz:AbsoluteMove><tptz:ProfileToken>Profile1</tptz:ProfileToken><tptz:Position>'
        '<tt:PanTilt x="0.5" y="0.25"/></tptz:Position></tptz:AbsoluteMove>')
SET_PRESET = ("<tptz:SetPreset><tptz:ProfileToken>Profile1</tptz:ProfileToken>"
              "<tptz:PresetName>taken</tptz:PresetName></tptz:SetPreset>")


def case_digest(env):
    """HTTP Digest cannot be replayed: a captured header, a made-up nonce, a count that does
    not rise and an answer for another path are refused with no call on the head; an
    expired nonce is stale; libcurl's Digest and Python's requests log in."""
    users = env.credentials()
    with Server(env, "--credentials", users, "--nonce-lifetime-s", "2") as server:
        ws = env.clients(server, wsse=zeep.wsse.username.UsernameToken(USER, PASSWORD,
                                                                       use_digest=True))

        def challenge():
            # As libcurl's Digest mode asks first: no credentials, no body.
            status, response, _ = post(server, "ptz_service", b"")
            offer = response.getheader("WWW-Authenticate") or ""
            check(status == 401 and offer.startswith("Digest ") and 'qop="auth"' in offer,
                  "empty body without credentials: HTTP %d %r" % (status, offer))
            return offer

        def attempt(body, authorization):
            status, response, _ = post(server, "ptz_service", envelope(body),
                                       headers={"Authorization": authorization})
            return status, response.getheader("WWW-Authenticate") or ""

        def head_calls():
            ws.call(P, "GetStatus", ProfileToken="Profile1")
            return [c for c in server.calls_until("render_status") if not c.startswith("render")]

        offer = challenge()
        captured = digest_header(offer, "POST", "/onvif/ptz_service")
        check(attempt(MOVE, captured)[0] == 200, "a fresh Digest answer refused")
        check(head_calls() == ["absolute_move 90.000000 45.000000 - speed - -"],
              "the head did not move")
        nonce = urllib.request.parse_keqv_list(urllib.request.parse_http_list(offer[7:]))["nonce"]
        made_up = ("0" * 16) + nonce[16:]
        refused = [
            ("the captured header, same request", MOVE, captured),
            ("the captured header, another request", SET_PRESET, captured),
            ("a count that does not rise", SET_PRESET,
             digest_header(offer, "POST", "/onvif/ptz_service", nc=1)),
            ("an answer for another path", SET_PRESET,
             digest_header(challenge(), "POST", "/onvif/device_service")),
            ("an answer for another method", SET_PRESET,
             digest_header(challenge(), "GET", "/onvif/ptz_service")),
            ("a made-up nonce", SET_PRESET,
             digest_header(offer, "POST", "/onvif/ptz_service", nonce=made_up)),
            ("a nonce of another form", SET_PRESET,
             digest_header(offer, "POST", "/onvif/ptz_service", nonce="abc123")),
        ]
        for what, body, authorization in refused:
            status, again = attempt(body, authorization)
            check(status == 401 and again.startswith("Digest "), "%s: HTTP %d" % (what, status))
            check("stale=true" not in again or what.startswith("the captured") or
                  what.startswith("a count"), "%s: offered as stale" % what)
        check(head_calls() == [], "a refused answer reached the head")
        status, _ = attempt(MOVE, digest_header(offer, "POST", "/onvif/ptz_service", nc=2))
        check(status == 200, "the next count of the nonce: HTTP %d" % status)
        check(len(head_calls()) == 1, "the next count did not move the head")

        # An expired nonce is stale, for the right password only.
        offer = challenge()
        # Past the nonce's two seconds: its age is the case.
        time.sleep(2.2)
        status, again = attempt(MOVE, digest_header(offer, "POST", "/onvif/ptz_service"))
        check(status == 401 and "stale=true" in again, "expired nonce: HTTP %d %r" % (status, again))
        status, again = attempt(MOVE, digest_header(offer, "POST", "/onvif/ptz_service",
                                                    password="guess"))
        check(status == 401 and "stale" not in again, "expired nonce, wrong password: %r" % again)

        # Clients: requests keeps its nonce and takes the new one on stale.
        session = requests.Session()
        session.auth = requests.auth.HTTPDigestAuth(USER, PASSWORD)
        digest = env.clients(server, session=session)
        for _ in range(3):
            digest.call(P, "GetStatus", ProfileToken="Profile1")
        # Past the nonce's two seconds: its age is the case.
        time.sleep(2.2)
        digest.call(P, "GetStatus", ProfileToken="Profile1")
        body = os.path.join(env.work, "request.xml")
        with open(body, "w") as f:
            f.write(envelope("<tds:GetDeviceInformation/>"))
        for password, expected in ((PASSWORD, "200"), ("guess", "401")):
            curl = subprocess.run(
                ["curl", "-s", "--max-time", "10", "--digest", "-u", "%s:%s" % (USER, password),
                 "-H", "Content-Type: application/soap+xml", "--data-binary", "@" + body,
                 "-o", os.path.join(env.work, "answer.xml"), "-w", "%{http_code}",
                 server.base + "device_service"], capture_output=True, text=True, timeout=TIMEOUT)
            check(curl.stdout == expected, "curl --digest, password %s: %s %s"
                  % ("right" if expected == "200" else "wrong", curl.stdout, curl.stderr))
        with open(os.path.join(env.work, "answer.xml"), "rb") as f:
            check(b"GetDeviceInformationResponse" not in f.read(), "wrong password answered")
        curl = subprocess.run(["curl", "-s", "--max-time", "10", "--digest", "-u",
                               "%s:%s" % (USER, PASSWORD), "-H", "Content-Type: application/soap+xml",
                               "--data-binary", "@" + body, server.base + "device_service"],
                              capture_output=True, timeout=TIMEOUT)
        check(b"GetDeviceInformationResponse" in curl.stdout, "curl --digest: %r" % curl.stdout[-300:])
    output = "\n".join(server.drain()) + server.stderr()
    check(PASSWORD not in output, "the password appears in the server's output")


class Attacker:
    """Holds as many connections as it can from each of `addresses`: each one sends half a
    request head and then nothing, and is reopened as soon as the server closes it.
    `held` samples how many of one address's connections are open and admitted."""

    def __init__(self, server, addresses, per_address):
        self.server = server
        self.stop = threading.Event()
        self.open_since = {}  # thread -> (address, monotonic time its connection opened)
        self.longest = 0.0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.run, args=(a, "%s/%d" % (a, i)), daemon=True)
                        for a in addresses for i in range(per_address)]
        for t in self.threads:
            t.start()

    def run(self, address, name):
        while not self.stop.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", self.server.port), timeout=1,
                                             source_address=(address, 0))
            except OSError:
                time.sleep(0.01)  # the attacker's pace at reopening
                continue
            opened = time.monotonic()
            with self.lock:
                self.open_since[name] = (address, opened)
            try:
                s.sendall(b"POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                while not self.stop.is_set():
                    try:
                        if not s.recv(4096):
                            break
                    except socket.timeout:
                        continue
            except OSError:
                pass
            with self.lock:
                self.open_since.pop(name, None)
                self.longest = max(self.longest, time.monotonic() - opened)
            s.close()

    def held(self, address):
        """The connections of `address` open for 0.3 s or more: admitted ones (those refused
        are closed at once)."""
        now = time.monotonic()
        with self.lock:
            return sum(1 for a, t in self.open_since.values() if a == address and now - t >= 0.3)

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=5)


def case_fair_share(env):
    """Attackers that reopen every connection they lose, from one address and then from
    eight, hold what they can; a good client from another address is answered throughout,
    and no address holds more than its share."""
    per_address, total = 4, 16
    with Server(env, "--max-connections", str(total), "--max-per-address", str(per_address),
                "--idle-ms", "2000", "--timeout-ms", "10000") as server:
        for addresses, threads in ((["127.0.0.2"], 32),
                                   (["127.0.0.%d" % i for i in range(2, 10)], 8)):
            attacker = Attacker(server, addresses, threads)
            wait_for(lambda: all(attacker.held(a) for a in addresses), TIMEOUT,
                     "the attackers holding connections", poll=0.05)
            answered, slowest, most = 0, 0.0, 0
            started = time.monotonic()
            for i in range(60):
                most = max([most] + [attacker.held(a) for a in addresses])
                before = time.monotonic()
                try:
                    status, _, answer = post(server, "device_service",
                                             envelope("<tds:GetSystemDateAndTime/>"))
                    answered += status == 200 and b"GetSystemDateAndTimeResponse" in answer
                except OSError:
                    pass
                slowest = max(slowest, time.monotonic() - before)
                # Spread over more than two of the attackers' 2 s rounds.
                time.sleep(max(0.0, started + 0.08 * (i + 1) - time.monotonic()))
            attacker.end()
            what = "%d attacking address(es)" % len(addresses)
            check(answered == 60, "%s: %d of 60 answered" % (what, answered))
            check(attacker.longest >= 1.5, "%s: held no connection (longest %.2f s)"
                  % (what, attacker.longest))
            check(1 <= most <= per_address, "%s: an address held %d connections" % (what, most))
            print("%s: %d of 60 answered, slowest %.1f ms, an address held up to %d" %
                  (what, answered, slowest * 1000, most), flush=True)

        # The 2 s are for silence, not for the whole request: a client that
        # sends its request in pieces 1.2 s apart is served; one that sends
        # nothing is closed at 2 s.
        request = ("POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "Content-Type: application/soap+xml\r\nContent-Length: %d\r\n\r\n"
                   % len(envelope("<tds:GetSystemDateAndTime/>"))).encode() + \
            envelope("<tds:GetSystemDateAndTime/>").encode()
        steady = raw_socket(server)
        silent = raw_socket(server)
        opened = time.monotonic()
        for i in range(4):
            if i:
                time.sleep(1.2)  # the pause between pieces is the case
            steady.sendall(request[i * len(request) // 4:(i + 1) * len(request) // 4])
        answer = read_all(steady)
        check(answer.startswith(b"HTTP/1.1 200") and b"GetSystemDateAndTimeResponse" in answer,
              "a request sent in pieces 1.2 s apart: %r" % answer[:60])
        silent.settimeout(5)
        check(read_all(silent) == b"", "the silent client was answered")
        cut_after = time.monotonic() - opened
        check(1.8 <= cut_after <= 4.5, "the silent client was closed after %.1f s, in pieces" % cut_after)
        steady.close()
        silent.close()


CASES = {
    "device_media": case_device_media,
    "ptz": case_ptz,
    "no_video": case_no_video,
    "faults": case_faults,
    "http_limits": case_http_limits,
    "auth": case_auth,
    "digest": case_digest,
    "fair_share": case_fair_share,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--onvif-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    env = Env(args)
    CASES[args.case](env)
    return report()


if __name__ == "__main__":
    sys.exit(main())
