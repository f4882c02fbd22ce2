#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks that every folder of the tree includes only its own headers and
those of the folders below it in LAYERS, so that what ships on a device
(include/, statuscache/, src/, device/) never reaches into the build
host's world (buildhost/), and no two folders of one layer lean on each
other.

Usage: check_includes.py SOURCE_DIR
"""
import os
import re
import sys

# Lowest first. A folder may include from any folder of a lower layer.
LAYERS = [
    ["include", "statuscache"],
    ["src"],
    ["device/sampling"],
    ["device/gst"],
    ["device/rtsp"],
    ["buildhost/standin"],
    ["buildhost/sim"],
    ["buildhost/cli"],
    ["buildhost/simcam", "buildhost/onvif", "buildhost/relay"],
    ["buildhost/rtsp"],
    ["buildhost/wsptzmd-stream", "buildhost/wsptzmd-rtsp", "buildhost/wsptzmd-camera"],
]
SOURCE = re.compile(r"\.(c|cpp|h)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The layered folder that holds `path` (relative to the root), or None."""
    for layer in LAYERS:
        for folder in layer:
            if path == folder or path.startswith(folder + "/"):
                return folder
    return None


def rank(folder):
    return next(i for i, layer in enumerate(LAYERS) if folder in layer)


def headers(root):
    """Every header of a layered folder, by its path relative to the root."""
    found = []
    for layer in LAYERS:
        for folder in layer:
            for dirpath, _, names in os.walk(os.path.join(root, folder)):
                for name in names:
                    if name.endswith(".h"):
                        found.append(os.path.relpath(os.path.join(dirpath, name), root))
    return found


def main():
    root = sys.argv[1]
    known = headers(root)
    faults = []
    for path in sorted(known) + sorted(
            os.path.relpath(os.path.join(d, n), root)
            for layer in LAYERS for folder in layer
            for d, _, names in os.walk(os.path.join(root, folder))
            for n in names if SOURCE.search(n) and not n.endswith(".h")):
        own = folder_of(path)
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            here = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if here in known or folder_of(here) == own and os.path.exists(os.path.join(root, here)):
                continue
            # Found through an include path: any header whose path ends so.
            targets = {folder_of(h) for h in known if h == name or h.endswith("/" + name)}
            if not targets:
                continue
            if own in targets or any(rank(t) < rank(own) for t in targets):
                continue
            faults.append(f"{path}: includes \"{name}\" of {', '.join(sorted(targets))}, "
                          f"which is not below {own}")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"{len(known)} headers: every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
