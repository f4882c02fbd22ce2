# SPDX-License-Identifier: MIT
"""What the tests and the benchmarks read off a metadata document without
parsing it: its sampling time and whether it is a full status."""

import calendar
import re

UTC_TIME = r"<tt:UtcTime>(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.\d+)?Z</tt:UtcTime>"
UTC_TIME_TEXT = re.compile(UTC_TIME)
UTC_TIME_BYTES = re.compile(UTC_TIME.encode())


def utc_seconds(document):
    """The document's tt:UtcTime (text or bytes) as a Unix time, or None."""
    pattern = UTC_TIME_BYTES if isinstance(document, (bytes, bytearray)) else UTC_TIME_TEXT
    m = pattern.search(document)
    if not m:
        return None
    whole = calendar.timegm(tuple(int(g) for g in m.groups()[:6]))
    return whole + (float(m.group(7)) if m.group(7) else 0.0)


def is_full_text(text):
    """A full status carries both the move status and the position; a change
    document carries only what changed."""
    return "<tt:MoveStatus>" in text and "<tt:Position>" in text
