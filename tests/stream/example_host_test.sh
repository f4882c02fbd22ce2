#!/usr/bin/env bash
# Builds examples/minimal_host.c against the installed package, as a new
# user would, once through find_package(wsptzmd) with the example's own
# CMakeLists.txt and once through pkg-config, and runs both builds. Each
# run must print the full status, then only the changes of the small move
# the example plays, ending with IDLE.
#
# Called by CTest with the build's own tools:
#   example_host_test.sh --build-dir DIR --work-dir DIR --source-dir DIR
#     --cmake CMAKE --generator GEN --cc CC --pkg-config PKGCONFIG
#     [--pkg-config-libdir=DIRS] [--toolchain=FILE] [--emulator=CMDLINE]
#     [--config=CONFIG]
set -euo pipefail

build_dir= work_dir= source_dir= cmake= generator= cc= pkg_config=
pkg_config_libdir= toolchain= emulator= config=
while [ $# -gt 0 ]; do
  case "$1" in
  --build-dir) build_dir=$2; shift 2 ;;
  --work-dir) work_dir=$2; shift 2 ;;
  --source-dir) source_dir=$2; shift 2 ;;
  --cmake) cmake=$2; shift 2 ;;
  --generator) generator=$2; shift 2 ;;
  --cc) cc=$2; shift 2 ;;
  --pkg-config) pkg_config=$2; shift 2 ;;
  --pkg-config-libdir=*) pkg_config_libdir=${1#*=}; shift ;;
  --toolchain=*) toolchain=${1#*=}; shift ;;
  --emulator=*) emulator=${1#*=}; shift ;;
  --config=*) config=${1#*=}; shift ;;
  *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for v in build_dir work_dir source_dir cmake generator cc pkg_config; do
  [ -n "${!v}" ] || { echo "missing --${v//_/-}" >&2; exit 2; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }
read -r -a run_prefix <<<"$emulator"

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

prefix=$work_dir/prefix
rm -rf "$work_dir"
mkdir -p "$work_dir"

config_args=()
[ -n "$config" ] && config_args=(--config "$config")
"$cmake" --install "$build_dir" --prefix "$prefix" "${config_args[@]}" >/dev/null
pc=$(find "$prefix" -name wsptzmd.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || fail "no wsptzmd.pc installed"
libdir=$(dirname "$(dirname "$pc")")

echo "== examples/CMakeLists.txt through find_package(wsptzmd)"
cmake_args=(-S "$source_dir" -B "$work_dir/cmake" -G "$generator"
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc"
  -DPKG_CONFIG_EXECUTABLE="$pkg_config")
[ -n "$toolchain" ] && cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
[ -n "$config" ] && cmake_args+=(-DCMAKE_BUILD_TYPE="$config")
"$cmake" "${cmake_args[@]}" >/dev/null
"$cmake" --build "$work_dir/cmake" "${config_args[@]}"
host=$(find "$work_dir/cmake" -type f -name minimal_host -perm -u+x | head -n 1)
[ -n "$host" ] || fail "minimal_host not built"
"${run_prefix[@]}" "$host" >"$work_dir/cmake.out"
check_output find_package "$work_dir/cmake.out"

echo "== minimal_host.c through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
[ -n "$pkg_config_libdir" ] && export PKG_CONFIG_LIBDIR=$pkg_config_libdir
cflags=$("$pkg_config" --cflags wsptzmd wsptzmd-statuscache)
libs=$("$pkg_config" --libs wsptzmd wsptzmd-statuscache)
# shellcheck disable=SC2086 # the flags are lists of words
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags \
  -o "$work_dir/minimal_host" "$source_dir/minimal_host.c" $libs -Wl,-rpath,"$libdir"
"${run_prefix[@]}" "$work_dir/minimal_host" >"$work_dir/pkgconfig.out"
check_output pkg-config "$work_dir/pkgconfig.out"
cmp -s <(grep -v UtcTime "$work_dir/cmake.out") <(grep -v UtcTime "$work_dir/pkgconfig.out") ||
  fail "the two builds print different statuses"

echo "example host test passed"
