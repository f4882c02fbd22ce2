#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The RTSP helper as a firmware uses it: installs the build tree, checks
# what the helper installs (its header, libwsptzmd-rtsp.so.1 exporting only
# its C functions and needing no C++ runtime, wsptzmd-rtsp.pc), builds a
# firmware's own server through `pkg-config --cflags --libs wsptzmd-rtsp`
# as strict C99, and runs it on the installed plugins, with raw RTSP
# clients over TCP and UDP joining at random moments (rtsp_helper/joiners.py).
#
# Called by CTest with the build's own tools:
#   rtsp_helper_test.sh <the arguments of ../installed_package.sh>
set -euo pipefail

source "$(dirname "$0")/../installed_package.sh"
install_build_tree

[ -f "$prefix/include/wsptzmd-rtsp.h" ] || fail "wsptzmd-rtsp.h not installed in include/"
[ "$(readlink "$libdir/libwsptzmd-rtsp.so")" = libwsptzmd-rtsp.so.1 ] ||
  fail "libwsptzmd-rtsp.so does not point at libwsptzmd-rtsp.so.1"
library=$(readlink -f "$libdir/libwsptzmd-rtsp.so.1")
[ -f "$library" ] || fail "libwsptzmd-rtsp.so.1 not installed"
rtsp_pc=$libdir/pkgconfig/wsptzmd-rtsp.pc
[ -f "$rtsp_pc" ] || fail "wsptzmd-rtsp.pc not installed"
grep -q '^Requires: gstreamer-rtsp-server-1.0$' "$rtsp_pc" ||
  fail "wsptzmd-rtsp.pc does not require gstreamer-rtsp-server-1.0"

echo "== the helper's exports and run-time dependencies"
"$readelf" -d "$library" | grep -E '\((NEEDED|SONAME|RPATH|RUNPATH)\)'
"$readelf" -d "$library" | grep -q 'Library soname: \[libwsptzmd-rtsp.so.1\]' ||
  fail "the SONAME is not libwsptzmd-rtsp.so.1"
exports=$("$nm" -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
[ "$exports" = "wsptzmd_rtsp_media_factory_new wsptzmd_rtsp_media_request_key_units " ] ||
  fail "the helper exports: $exports"
if "$readelf" -d "$library" | grep -qE 'NEEDED.*(libstdc\+\+|libgcc_s)|R(UN)?PATH'; then
  fail "the helper needs the C++ runtime or carries a search path"
fi
echo "exports: $exports"

echo "== a firmware's server through pkg-config"
cflags=$("$pkg_config" --cflags wsptzmd-rtsp)
libs=$("$pkg_config" --libs wsptzmd-rtsp)
echo "cflags: $cflags"
echo "libs: $libs"
case " $libs " in *" -L$libdir "*) ;; *) fail "libs do not name $libdir" ;; esac
case " $libs " in *" -lwsptzmd-rtsp "*) ;; *) fail "libs do not name the helper" ;; esac
server=$work_dir/firmware_server
# shellcheck disable=SC2086 # the flags are lists of words
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags -o "$server" \
  "$source_dir/firmware_server.c" $libs -Wl,-rpath,"$libdir"

# The plugins as installed, and GStreamer's own, in a registry of the test.
state=$work_dir/nan.state
cat >"$state" <<'STATE'
[PTZ_POSITION_IS1]
UPDATE_RATE=10
PAN_STATUS=1
TILT_STATUS=1
ZOOM_STATUS=1
PAN_DEG=nan
TILT_DEG=-30.0
ZOOM_MAG=12.0
ZOOM_DURMO=6000
STATE
echo "== clients joining the firmware's server"
GST_PLUGIN_PATH=$libdir/gstreamer-1.0 GST_REGISTRY_1_0=$work_dir/registry.bin \
  timeout 120 /usr/bin/python3 "$source_dir/joiners.py" --state "$state" -- "$server"

echo "rtsp helper test passed"
