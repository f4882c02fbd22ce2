# SPDX-License-Identifier: MIT
"""Waiting for a condition rather than for a time that usually suffices."""

import time

from .checks import check

POLL = 0.02  # seconds between two looks; short beside any bound a test sets


def wait_for(condition, timeout, what=None, poll=POLL):
    """Calls `condition` until it returns a true value, and returns that
    value; after `timeout` seconds returns its last (false) value, and, if
    `what` names the condition, records the failure."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            break
        time.sleep(poll)
    if what:
        check(False, "%s: not within %g s" % (what, timeout))
    return value
