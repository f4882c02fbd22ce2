#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and uses the installed package
# as a host would: a C program built through pkg-config that provides its
# own status cache, and a CMake project that takes the library through
# find_package. Both programs are run (through the emulator of a cross
# build) and must pass their checks; the pkg-config one also under valgrind
# when valgrind is there and the build is not a cross build.
#
# Called by CTest with the build's own tools:
#   install_test.sh <the arguments of ../installed_package.sh>
set -euo pipefail

source "$(dirname "$0")/../installed_package.sh"
install_build_tree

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
build_against_prefix "$work_dir/cmake"
consumer=$(built_program "$work_dir/cmake" consumer)
[ -n "$consumer" ] || fail "consumer not built"
run "$consumer"

echo "install test passed"
