# SPDX-License-Identifier: MIT
"""The environment of one test run: its work folder, the emulator a cross
build runs programs through, how much slower that makes them, and the
GStreamer registries of the programs and of the clients."""

import os
import shlex
import shutil
import subprocess

SLOW_UNDER_EMULATOR = 4  # how much longer a wait may take through an emulator
SCAN_TIMEOUT = 120  # seconds for gst-inspect-1.0 to scan GStreamer's plugins


class Env:
    """Reads from `args`: work_dir, emulator, and where given
    lsan_suppressions and node_modules."""

    def __init__(self, args, warm_registry=True):
        self.args = args
        self.work = args.work_dir
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.emulator = shlex.split(getattr(args, "emulator", "") or "")
        self.slow = SLOW_UNDER_EMULATOR if self.emulator else 1
        self.program_registry = self.path("program-registry.bin")
        self.client_registry = self.path("client-registry.bin")
        if warm_registry:
            self.warm_registry()

    def path(self, name):
        return os.path.join(self.work, name)

    def warm_registry(self):
        # GStreamer's own plugins are scanned once, by the scanner helper of
        # the build machine's gst-inspect-1.0, so that a program only ever
        # loads the plugins its pipeline uses (and, in a sanitizer build,
        # never keeps what a scan loads; its resident size is its own).
        # Under an emulator the target's scanner cannot run: the program
        # scans in its own process.
        if self.emulator:
            return
        env = dict(os.environ, GST_REGISTRY=self.program_registry)
        env.pop("GST_PLUGIN_PATH", None)
        subprocess.run(["gst-inspect-1.0", "fakesink"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=SCAN_TIMEOUT)

    def program_env(self, debug=None):
        """For a program of this build: it registers its own elements, so it
        needs no plugin folder of this build, and a scan in the process
        must not load one."""
        env = dict(os.environ)
        env.pop("GST_PLUGIN_PATH", None)
        env["GST_REGISTRY"] = self.program_registry
        env["GST_REGISTRY_FORK"] = "no"
        if debug:
            env["GST_DEBUG"] = debug
        suppressions = getattr(self.args, "lsan_suppressions", "")
        if "ASAN_OPTIONS" in env and suppressions:
            # Whole stacks, so that the shared libraries' own lifelong
            # blocks match the suppressions.
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
            env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % suppressions
        return env

    def client_env(self):
        """For a client that is no part of this build (Debian's Python with
        GStreamer, node): none of this build's plugins or preloads."""
        env = dict(os.environ)
        env.pop("GST_PLUGIN_PATH", None)
        env.pop("LD_PRELOAD", None)
        env["GST_REGISTRY"] = self.client_registry
        node_modules = getattr(self.args, "node_modules", None)
        if node_modules:
            env["NODE_PATH"] = node_modules
        return env

    def command(self, program, *options):
        """`program` with `options`, through the emulator if there is one."""
        return self.emulator + [program] + list(options)

    def credentials(self, lines, name="users"):
        """A credentials file only its owner may read, as the programs
        demand."""
        path = self.path(name)
        with open(path, "w") as f:
            f.write(lines)
        os.chmod(path, 0o600)
        return path
