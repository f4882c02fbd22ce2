#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and uses the installed package
# as a host would: a C program built through pkg-config that provides its
# own status cache, and a CMake project that takes the library through
# find_package. Both programs are run (through the emulator of a cross
# build) and must pass their checks; the pkg-config one also under valgrind
# when valgrind is there and the build is not a cross build.
#
# Called by CTest with the build's own tools:
#   install_test.sh --build-dir DIR --work-dir DIR --source-dir DIR --cmake CMAKE
#     --generator GEN --cc CC --pkg-config PKGCONFIG [--pkg-config-libdir=DIRS]
#     [--toolchain=FILE] [--emulator=CMDLINE] [--config=CONFIG]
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
# The emulator, if any, as separate words.
read -r -a run_prefix <<<"$emulator"
run() { "${run_prefix[@]}" "$@"; }

prefix=$work_dir/prefix
rm -rf "$work_dir"
mkdir -p "$work_dir"

echo "== cmake --install into $prefix"
config_args=()
[ -n "$config" ] && config_args=(--config "$config")
"$cmake" --install "$build_dir" --prefix "$prefix" "${config_args[@]}"

# GNUInstallDirs picks lib, lib64 or lib/<multiarch>; find what it chose.
pc=$(find "$prefix" -name wsptzmd.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || fail "no wsptzmd.pc installed"
libdir=$(dirname "$(dirname "$pc")")
echo "libdir: $libdir"

[ -f "$prefix/include/wsptzmd.h" ] || fail "wsptzmd.h not installed in include/"
[ -f "$libdir/cmake/wsptzmd/wsptzmdConfig.cmake" ] || fail "no CMake package config"
[ -f "$libdir/cmake/wsptzmd/wsptzmdConfigVersion.cmake" ] || fail "no CMake package version"
# The SONAME chain: the link name points at the SONAME, which points at the
# real file.
[ -L "$libdir/libwsptzmd.so" ] || fail "libwsptzmd.so is not a link"
[ "$(readlink "$libdir/libwsptzmd.so")" = libwsptzmd.so.1 ] ||
  fail "libwsptzmd.so points at $(readlink "$libdir/libwsptzmd.so")"
[ -L "$libdir/libwsptzmd.so.1" ] || fail "libwsptzmd.so.1 is not a link"
[ -f "$(readlink -f "$libdir/libwsptzmd.so.1")" ] || fail "libwsptzmd.so.1 dangles"
if [ -e "$build_dir/statuscache" ]; then
  for f in include/wsptzmd/status_cache.h include/wsptzmd/status_cache_standin.h; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
  done
  [ -e "$libdir/libwsptzmd-statuscache.so.1" ] || fail "stand-in library not installed"
fi
grep -q '^Requires:.*glib-2\.0' "$pc" || fail "wsptzmd.pc does not require glib-2.0"

echo "== a host program through pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
[ -n "$pkg_config_libdir" ] && export PKG_CONFIG_LIBDIR=$pkg_config_libdir
cflags=$("$pkg_config" --cflags wsptzmd)
libs=$("$pkg_config" --libs wsptzmd)
echo "cflags: $cflags"
echo "libs: $libs"
case " $cflags " in *" -I$prefix/include "*) ;; *) fail "cflags do not name $prefix/include" ;; esac
case " $libs " in *" -L$libdir "*) ;; *) fail "libs do not name $libdir" ;; esac
mkdir -p "$work_dir/pkgconfig"
# shellcheck disable=SC2086 # the flags are lists of words
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags -I"$source_dir" \
  -o "$work_dir/pkgconfig/host" "$source_dir/exercise.c" "$source_dir/main_own_cache.c" \
  $libs -Wl,-rpath,"$libdir"
run "$work_dir/pkgconfig/host"
if [ -z "$emulator" ] && command -v valgrind >/dev/null; then
  echo "== the same under valgrind"
  G_SLICE=always-malloc G_DEBUG=gc-friendly valgrind --quiet --error-exitcode=3 \
    --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$work_dir/pkgconfig/host"
fi

echo "== a CMake project through find_package"
cmake_args=(-S "$source_dir" -B "$work_dir/cmake" -G "$generator"
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc"
  -DPKG_CONFIG_EXECUTABLE="$pkg_config")
[ -n "$toolchain" ] && cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
[ -n "$config" ] && cmake_args+=(-DCMAKE_BUILD_TYPE="$config")
"$cmake" "${cmake_args[@]}"
"$cmake" --build "$work_dir/cmake" "${config_args[@]}"
consumer=$(find "$work_dir/cmake" -type f -name consumer -perm -u+x | head -n 1)
[ -n "$consumer" ] || fail "consumer not built"
run "$consumer"

echo "install test passed"
