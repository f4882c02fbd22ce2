# SPDX-License-Identifier: MIT
"""zeep on ONVIF's own service descriptions, loaded offline, and a check of
every answer against them: an answer is parsed strictly by the schema of
its element and rendered again, which fails on a missing required part."""
import os
import urllib.parse

import zeep
import zeep.exceptions
import zeep.transports
import zeep.wsse.username
from lxml import etree

DEVICE = "{http://www.onvif.org/ver10/device/wsdl}DeviceBinding"
MEDIA = "{http://www.onvif.org/ver10/media/wsdl}MediaBinding"
PTZ = "{http://www.onvif.org/ver20/ptz/wsdl}PTZBinding"
EVENTS = "{http://www.onvif.org/ver10/events/wsdl}EventBinding"
# The bindings of a subscription, at the address the camera gave it.
PULL_POINT = "{http://www.onvif.org/ver10/events/wsdl}PullPointSubscriptionBinding"
SUBSCRIPTION = "{http://www.onvif.org/ver10/events/wsdl}SubscriptionManagerBinding"
EVENT_WSDL = "ver10/events/wsdl/event.wsdl"
WSDLS = {
    DEVICE: "ver10/device/wsdl/devicemgmt.wsdl",
    MEDIA: "ver10/media/wsdl/media.wsdl",
    PTZ: "ver20/ptz/wsdl/ptz.wsdl",
    EVENTS: EVENT_WSDL,
}
CAPABILITIES = {
    "{http://www.onvif.org/ver10/device/wsdl}Capabilities": DEVICE,
    "{http://www.onvif.org/ver10/media/wsdl}Capabilities": MEDIA,
    "{http://www.onvif.org/ver20/ptz/wsdl}Capabilities": PTZ,
    "{http://www.onvif.org/ver10/events/wsdl}Capabilities": EVENTS,
}
PATHS = {DEVICE: "device_service", MEDIA: "media_service", PTZ: "ptz_service",
         EVENTS: "events_service"}
# The web schemas and service descriptions ONVIF's files import, served
# from their stand-ins.
EXTERNAL = {
    "http://docs.oasis-open.org/wsn/b-2.xsd": "b-2.xsd",
    "http://docs.oasis-open.org/wsn/bw-2.wsdl": "bw-2.wsdl",
    "http://docs.oasis-open.org/wsn/t-1.xsd": "t-1.xsd",
    "http://docs.oasis-open.org/wsrf/bf-2.xsd": "bf-2.xsd",
    "http://docs.oasis-open.org/wsrf/r-2.xsd": "r-2.xsd",
    "http://docs.oasis-open.org/wsrf/rw-2.wsdl": "rw-2.wsdl",
    "http://www.w3.org/2005/08/addressing/ws-addr.xsd": "ws-addr.xsd",
    "https://www.w3.org/2005/05/xmlmime": "xmlmime.xsd",
    "https://www.w3.org/2003/05/soap-envelope": "soap-envelope.xsd",
    "https://www.w3.org/2004/08/xop/include": "xop-include.xsd",
}


class OfflineTransport(zeep.transports.Transport):
    """Loads local files and the stand-ins; refuses every other web
    address. Posts go to the server under test as zeep posts them."""

    def __init__(self, onvif_dir, **kwargs):
        super().__init__(**kwargs)
        self.onvif_dir = onvif_dir

    def load(self, url):
        if url in EXTERNAL:
            with open(os.path.join(self.onvif_dir, "external", EXTERNAL[url]), "rb") as f:
                return f.read()
        parsed = urllib.parse.urlparse(url)
        if parsed.scheme in ("", "file"):
            with open(parsed.path if parsed.scheme else url, "rb") as f:
                return f.read()
        raise IOError("refused to fetch %s offline" % url)


class AnswerError(Exception):
    pass


class Clients:
    """The three services of one device for one way of authenticating."""

    def __init__(self, onvif_dir, base, wsse=None, session=None, timeout=10):
        transport = OfflineTransport(onvif_dir, timeout=timeout, operation_timeout=timeout,
                                     **({"session": session} if session else {}))
        settings = zeep.Settings(strict=True, raw_response=True)
        self.clients = {}
        self.services = {}
        for binding, wsdl in WSDLS.items():
            client = zeep.Client(os.path.join(onvif_dir, wsdl), transport=transport,
                                 settings=settings, wsse=wsse)
            self.clients[binding] = client
            self.services[binding] = client.create_service(binding, base + PATHS[binding])

    def subscription(self, address):
        """A subscription's two bindings at its address, callable as
        services of their own."""
        events = self.clients[EVENTS]
        self.services[(PULL_POINT, address)] = events.create_service(PULL_POINT, address)
        self.services[(SUBSCRIPTION, address)] = events.create_service(SUBSCRIPTION, address)
        return (PULL_POINT, address), (SUBSCRIPTION, address)

    def call(self, binding, operation, **args):
        """The parsed answer of a call; AnswerError with the status, the
        fault subcodes and the detail's elements for a fault. `binding`
        is a service's, or one of a subscription's."""
        client = self.clients[binding if binding in self.clients else EVENTS]
        response = getattr(self.services[binding], operation)(**args)
        root = etree.fromstring(response.content)
        body = root.find("{http://www.w3.org/2003/05/soap-envelope}Body")
        if body is None or len(body) != 1:
            raise AssertionError("%s: no single element in the Body" % operation)
        answer = body[0]
        # What zeep's values lose, such as mixed text (parsing open content
        # takes elements out of the tree, so from a tree of its own).
        self.last_answer = etree.fromstring(response.content).find(
            "{http://www.w3.org/2003/05/soap-envelope}Body")[0]
        if answer.tag == "{http://www.w3.org/2003/05/soap-envelope}Fault":
            raise AnswerError(response.status_code, fault_subcodes(answer),
                              [d.tag for d in answer.iterfind("{*}Detail/*")])
        if response.status_code != 200:
            raise AssertionError("%s: HTTP %d for an answer" % (operation, response.status_code))
        expected = self.services[binding]._binding._operations[operation].output.body.qname
        if etree.QName(answer).text != expected.text:
            raise AssertionError("%s: answered %s" % (operation, answer.tag))
        value = self.check(client, answer)
        # As zeep hands a call's answer over: an answer of one part is that part.
        parts = [name for name, _ in client.get_element(expected).type.elements]
        if len(parts) == 1 and value is not None:
            value = getattr(value, parts[0])
        if operation == "GetServices":
            # Each service's capabilities are open content (xs:any) there:
            # checked by the schema of their own element.
            for service in answer:
                for capabilities in service.iterfind("{*}Capabilities/*"):
                    self.check(self.clients[CAPABILITIES[capabilities.tag]], capabilities)
        return value

    @staticmethod
    def check(client, node):
        element = client.get_element(etree.QName(node).text)
        value = element.parse(node, client.wsdl.types)
        if value is None and len(node) == 0 and not node.attrib:
            return value  # an empty answer, such as StopResponse
        # Rendering checks what parsing lets pass: required elements and
        # attributes that are missing.
        try:
            element.render(etree.Element("check"), value)
        except TypeError as error:
            # zeep cannot render the typed value it parsed from open content.
            if "Any element" not in str(error) or etree.QName(node).localname != "GetServicesResponse":
                raise
        except zeep.exceptions.ValidationError as error:
            # ONVIF's rule for a device without message content filters is
            # a single empty URI, which zeep reads as no value at all.
            if not str(error).endswith("(GetEventPropertiesResponse.MessageContentFilterDialect)"):
                raise
        return value


def fault_subcodes(fault):
    ns = {"env": "http://www.w3.org/2003/05/soap-envelope"}
    values = [v.text for v in fault.iterfind(".//env:Value", ns)]
    return values
