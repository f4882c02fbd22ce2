# SPDX-License-Identifier: MIT
"""The tt:UtcTime of a metadata document as a Unix time, for the RTSP
clients of the tests and of the benchmark (which must not need GStreamer)."""

import calendar
import re

UTC_TIME = re.compile(rb"<tt:UtcTime>(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d+)?Z</tt:UtcTime>")


def utc_seconds(document):
    """The document's tt:UtcTime as a Unix time, or None."""
    m = UTC_TIME.search(document)
    if not m:
        return None
    whole = calendar.timegm(tuple(int(g) for g in m.groups()[:6]))
    return whole + (float(m.group(7)) if m.group(7) else 0.0)
