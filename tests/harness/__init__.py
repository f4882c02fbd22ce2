# SPDX-License-Identifier: MIT
"""What every Python test and benchmark of the project shares: the checks
and their report, the environment of a run (work folder, emulator, slow
factor, GStreamer registries), waiting for a condition, the server
processes, one raw RTSP client and the reading of a metadata document.

Tests and benchmarks import it from the folder above this one:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    from harness import check, wait_for

It needs nothing beyond Python's own library, so that both the build's
Python and Debian's (which has GStreamer's bindings) can run it.
"""

from .checks import check, failures, report  # noqa: F401
from .documents import is_full_text, utc_seconds  # noqa: F401
from .env import Env  # noqa: F401
from .servers import Server  # noqa: F401
from .waiting import wait_for  # noqa: F401
