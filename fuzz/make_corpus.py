#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed is one input in the format described at the top of the target's
source; together they walk the main paths: every space URI, set-up with
usable and unusable values, sampling, full and change rendering of the
full example, and some misuse. Run it again after changing a format.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

PANTILT = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
ZOOM = "http://www.onvif.org/ver10/tptz/ZoomSpaces/"
PANTILT_NAMES = ["PositionGenericSpace", "SphericalPositionSpaceDegrees", "DigitalPositionSpace"]
ZOOM_NAMES = ["PositionGenericSpace", "PositionSpaceMillimeter", "NormalizedDigitalPosition"]


def u8(v):
    return struct.pack("<B", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def text(s):
    b = s.encode("latin-1")
    return u8(len(b)) + b


# fuzz_init ----------------------------------------------------------------


def init_seed(pantilt, zoom, values, group=1, flt=(1, 1), misuse=0, count=None):
    out = u8(misuse) + u32(group) + u32(flt[0]) + u32(flt[1]) + text(pantilt) + text(zoom)
    out += b"".join(i32(v) for v in values)
    out += u8(0) if count is None else u8(0xE0) + i32(count)
    return out


INIT_SEEDS = {
    "generic": init_seed(PANTILT + PANTILT_NAMES[0], ZOOM + ZOOM_NAMES[0], [10, 0, 0, 0, 5000]),
    "degrees_millimeter_padded": init_seed(
        " \t\n" + PANTILT + PANTILT_NAMES[1] + " more", "\r" + ZOOM + ZOOM_NAMES[1] + "\tx",
        [3, 1, 2, 1, -1], group=12, flt=(0, 1)),
    "digital": init_seed(PANTILT + PANTILT_NAMES[2], ZOOM + ZOOM_NAMES[2], [999, 2, 0, 2, 32764],
                         group=0xFFFFFFFF, flt=(7, 0)),
    "unusable": init_seed(PANTILT + PANTILT_NAMES[0], ZOOM + ZOOM_NAMES[0],
                          [1000, 3, 0, -1, 32765]),
    # The edges of the set-up rules, each with the other values usable.
    "zoom_position_32765": init_seed(PANTILT + PANTILT_NAMES[0], ZOOM + ZOOM_NAMES[0],
                                     [0, 0, 0, 0, 32765]),
    "negative_rate": init_seed(PANTILT + PANTILT_NAMES[1], ZOOM + ZOOM_NAMES[2],
                               [-5, 2, 2, 2, -1]),
    "rate_one_tilt_unusable": init_seed(PANTILT + PANTILT_NAMES[2], ZOOM + ZOOM_NAMES[1],
                                        [1, 0, -1, 0, 0]),
    "name_with_letter": init_seed(PANTILT + PANTILT_NAMES[2] + "X", ZOOM + ZOOM_NAMES[0],
                                  [10, 0, 0, 0, 0]),
    "https_prefix": init_seed(PANTILT.replace("http:", "https:") + PANTILT_NAMES[0],
                              ZOOM + ZOOM_NAMES[0], [10, 0, 0, 0, 0]),
    "short_read": init_seed(PANTILT + PANTILT_NAMES[0], ZOOM + ZOOM_NAMES[2], [10, 0, 0, 0, 0],
                            count=4),
    "group_zero": init_seed(PANTILT + PANTILT_NAMES[0], ZOOM + ZOOM_NAMES[0], [10, 0, 0, 0, 0],
                            group=0),
    "null_filter": init_seed(PANTILT + PANTILT_NAMES[0], ZOOM + ZOOM_NAMES[0], [10, 0, 0, 0, 0],
                             misuse=0xE0 | 16),
}

# fuzz_render --------------------------------------------------------------


def status(v):
    return u8(v + 1) if -1 <= v <= 2 else u8(0xE0) + i32(v)


def integer(v):
    return u8(0) + struct.pack("<h", v) if -32768 <= v <= 32767 else u8(0xC0) + i32(v)


def flt(v):
    n = v * 16
    if -32768 <= n <= 32767 and n == int(n):
        return u8(0) + struct.pack("<h", int(n))
    return u8(0x80) + struct.pack("<f", v)


def time(sec, usec):
    return u8(0) + u32(sec) + u32(usec)


def setup(pantilt_space=0, zoom_space=0, decoration=0, filt=(1, 1), values=(10, 0, 0, 0, 5000),
          group=1):
    rate, pan, tilt, zoom, durmo = values
    return (u32(group) + u8(pantilt_space | zoom_space << 4) + u8(decoration) + u32(filt[0]) +
            u32(filt[1]) + integer(rate) + status(pan) + status(tilt) + status(zoom) +
            integer(durmo))


def op_sample(slot, pan_s, tilt_s, zoom_s, pan, tilt, mag, durmo, count=None, misuse=0):
    out = u8(0) + u8(slot) + u8(misuse) + status(pan_s) + status(tilt_s) + status(zoom_s)
    out += flt(pan) + flt(tilt) + flt(mag) + integer(durmo)
    return out + (u8(0) if count is None else u8(0xE0) + i32(count))


def op_set(slot, pt_status, zoom_status, pan, tilt, mag, durmo, t):
    return (u8(1) + u8(slot) + status(pt_status) + status(zoom_status) + flt(pan) + flt(tilt) +
            flt(mag) + integer(durmo) + t)


def op_copy(src, dst, new_time=None):
    return u8(2) + u8(src) + u8(dst) + (u8(0) if new_time is None else u8(1) + new_time)


def op_render(slot, misuse=0):
    return u8(3) + u8(slot) + u8(misuse)


def op_changes(prev, new, misuse=0):
    return u8(4) + u8(prev) + u8(new) + u8(misuse)


EXAMPLE = op_set(0, 1, 0, 30.0, -45.0, 2.5, 5000, time(1356998400, 123456))

RENDER_SEEDS = {
    # The full example, rendered, then moved in pan only and compared.
    "example": setup() + EXAMPLE + op_render(0) +
    op_set(1, 1, 0, 31.0, -45.0, 2.5, 5000, time(1356998401, 0)) + op_changes(0, 1) +
    op_copy(0, 2, time(1356998402, 5)) + op_changes(0, 2),
    "example_degrees_digital_zoom": setup(1, 2, decoration=3) + EXAMPLE + op_render(0) +
    op_set(1, 1, 2, 30.0, -45.0, 3.0, 5000, time(1356998401, 0)) + op_changes(0, 1),
    "example_digital_millimeter": setup(2, 1) + EXAMPLE + op_render(0) +
    op_set(1, 0, 0, 30.0, -45.0, 2.5, 5000, time(1356998401, 0)) + op_changes(0, 1),
    # Sampling through the status cache, twice, and the changes between.
    "sampled": setup(values=(25, 0, 0, 0, 5000)) +
    op_sample(0, 0, 0, 0, 190.0, 10.0, 1.0, 0) + op_render(0) +
    op_sample(1, 1, 0, 1, -170.0, 10.0, 1.5, 9999) + op_changes(0, 1) + op_render(1),
    "sampling_failures": setup() + op_sample(0, 0, 0, 0, 1.0, 2.0, 1.0, 1, count=6) +
    op_sample(1, 3, 0, 5, 1.0, 2.0, 1.0, 1) + op_render(1) + op_sample(2, 0, 0, 0, 0, 0, 1, 0,
                                                                       misuse=0xE1),
    # Pan-tilt unusable at set-up: only zoom is ever written.
    "zoom_only": setup(values=(10, 3, 0, 0, 100)) +
    op_set(0, -1, 0, 0.0, 0.0, 1.0, 100, time(1356998400, 0)) +
    op_set(1, -1, 1, 0.0, 0.0, 1.0, 200, time(1356998401, 0)) + op_render(1) + op_changes(0, 1),
    "filter_status_only": setup(filt=(1, 0)) + EXAMPLE + op_render(0) +
    op_set(1, 7, 0, 40.0, -45.0, 2.5, 5000, time(1356998401, 0)) + op_changes(0, 1),
    # A caller-made sample may hold any int as a status.
    "caller_status_7": setup() +
    op_set(0, 7, 5, 30.0, -45.0, 2.5, 5000, time(1356998400, 0)) + op_render(0) +
    op_set(1, 0, 0, 30.0, -45.0, 2.5, 5000, time(1356998401, 0)) + op_changes(0, 1) +
    op_changes(1, 0),
    "out_of_range_values": setup(0, 2) +
    op_set(0, 1, 0, float("nan"), 1e10, 0.5, 10000, time(1356998400, 0)) + op_render(0) +
    op_changes(0, 0) + op_set(1, 0, 0, float("inf"), -540.0, float("inf"), -1, time(0, 0)) +
    op_render(1),
    # The edges of the zoom conversions.
    "zoom_generic_bounds": setup() +
    op_set(0, 0, 0, 180.0, -180.0, 1.0, 9999, time(1356998400, 0)) + op_render(0) +
    op_set(1, 0, 0, 540.0, -540.0, 1.0, 10000, time(1356998400, 0)) + op_render(1) +
    op_set(2, 0, 0, 0.0, 0.0, 1.0, -1, time(1356998400, 0)) + op_render(2) + op_changes(0, 1),
    "zoom_digital_bounds": setup(2, 2) +
    op_set(0, 0, 0, 181.0, -181.0, 1.0, 0, time(1356998400, 0)) + op_render(0) +
    op_set(1, 0, 0, 359.5, -359.5, 0.999, 0, time(1356998400, 0)) + op_render(1) +
    op_changes(0, 1),
    "misuse": setup() + EXAMPLE + op_render(0, misuse=0xE4) + op_changes(0, 0, misuse=0xE4) +
    op_changes(0, 0, misuse=0xF0) + op_set(1, -1, 0, 0.0, 0.0, 1.0, 0, time(0, 0)) +
    op_render(1) + op_changes(0, 1),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


write("fuzz_init", INIT_SEEDS)
write("fuzz_render", RENDER_SEEDS)
