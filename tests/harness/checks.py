# SPDX-License-Identifier: MIT
"""The one way a test records a failed check and ends with its count."""

failures = []


def check(condition, message):
    """Records `message` as a failure unless `condition` holds; the test goes
    on, so that one run shows every fault. Returns the condition."""
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def report():
    """The closing line of a test and its exit status: 1 if any check
    failed."""
    if failures:
        print("%d check(s) failed" % len(failures), flush=True)
        return 1
    print("0 checks failed", flush=True)
    return 0
