#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds examples/minimal_host.c against the installed package, as a new
# user would, once through find_package(wsptzmd) with the example's own
# CMakeLists.txt and once through pkg-config, and runs both builds. Each
# run must print the full status, then only the changes of the small move
# the example plays, ending with IDLE.
#
# Called by CTest with the build's own tools:
#   example_host_test.sh <the arguments of ../installed_package.sh>
set -euo pipefail

source "$(dirname "$0")/../installed_package.sh"

# The example's output: five fragments (the full status, three steps of the
# pan, none for the hold, the final IDLE), pan rising from 30 to 60 degrees.
check_output() { # label output-file
  local label=$1 out=$2
  local count
  count=$(grep -c '^<tt:PTZStatus>$' "$out" || true)
  [ "$count" -eq 5 ] || fail "$label: $count fragments, expected 5"
  [ "$(grep -c '^</tt:PTZStatus>$' "$out")" -eq 5 ] || fail "$label: unclosed fragment"
  # The first one in full.
  sed -n '1,11p' "$out" | grep -q '<tt:Zoom x="0.000000"' || fail "$label: first not in full"
  sed -n '1,11p' "$out" | grep -q '<tt:PanTilt>IDLE</tt:PanTilt>' || fail "$label: first not IDLE"
  # Later ones only with what changed: the zoom never changes.
  [ "$(grep -c '<tt:Zoom' "$out")" -eq 2 ] || fail "$label: an unchanged zoom was reported again"
  grep -q '<tt:PanTilt>MOVING</tt:PanTilt>' "$out" || fail "$label: never MOVING"
  grep -q 'x="0.333333" y="-0.250000"' "$out" || fail "$label: pan 60 not reached"
  [ "$(grep '<tt:PanTilt>' "$out" | tail -n 1)" = "    <tt:PanTilt>IDLE</tt:PanTilt>" ] ||
    fail "$label: the last status is not IDLE"
}

install_build_tree

echo "== examples/CMakeLists.txt through find_package(wsptzmd)"
build_against_prefix "$work_dir/cmake"
host=$(built_program "$work_dir/cmake" minimal_host)
[ -n "$host" ] || fail "minimal_host not built"
run "$host" >"$work_dir/cmake.out"
check_output find_package "$work_dir/cmake.out"

echo "== minimal_host.c through pkg-config"
cflags=$("$pkg_config" --cflags wsptzmd wsptzmd-statuscache)
libs=$("$pkg_config" --libs wsptzmd wsptzmd-statuscache)
# shellcheck disable=SC2086 # the flags are lists of words
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags \
  -o "$work_dir/minimal_host" "$source_dir/minimal_host.c" $libs -Wl,-rpath,"$libdir"
run "$work_dir/minimal_host" >"$work_dir/pkgconfig.out"
check_output pkg-config "$work_dir/pkgconfig.out"
cmp -s <(grep -v UtcTime "$work_dir/cmake.out") <(grep -v UtcTime "$work_dir/pkgconfig.out") ||
  fail "the two builds print different statuses"

echo "example host test passed"
