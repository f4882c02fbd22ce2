#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs a build tree into a fresh prefix and uses the installed package
# as a host would: a C program built through pkg-config that provides its
# own status cache, and a CMake project that takes the library through
# find_package (and keeps its own GLIB_* variables). Both programs are run
# (through the emulator of a cross build) and must pass their checks; the
# pkg-config one also under valgrind when valgrind is there and the build is
# not a cross build. Checks the installed library's run-time dependencies
# and the installed host program's search path, how find_package fails
# (a missing GLib, an unknown component), and, with a second build of the
# library configured not to install the stand-in, that the package then
# has no trace of it and refuses COMPONENTS statuscache.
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
standin_files=(include/wsptzmd/status_cache.h include/wsptzmd/ptz_group.h
  include/wsptzmd/status_cache_standin.h)
# The stand-in's installed files, relative to $prefix, in $1 (or none).
standin_installed_files() {
  (cd "$1" && find . \( -name 'libwsptzmd-statuscache*' -o -name 'wsptzmd-statuscache.pc' \
    -o -name 'wsptzmdStatuscacheTargets*' -o -path ./include/wsptzmd \) -print)
}
if [ "$standin_installed" = ON ]; then
  for f in "${standin_files[@]}"; do
    [ -f "$prefix/$f" ] || fail "$f not installed"
  done
  [ -e "$libdir/libwsptzmd-statuscache.so.1" ] || fail "stand-in library not installed"
else
  [ -z "$(standin_installed_files "$prefix")" ] ||
    fail "stand-in installed although not asked for: $(standin_installed_files "$prefix")"
fi
grep -q '^Requires:.*glib-2\.0' "$pc" || fail "wsptzmd.pc does not require glib-2.0"
for f in "$libdir"/pkgconfig/*.pc; do
  grep -q '^# License: MIT' "$f" || fail "$(basename "$f") does not name its licence"
done

echo "== the installed library's exports and run-time dependencies"
library=$(readlink -f "$libdir/libwsptzmd.so.1")
"$readelf" -d "$library" | grep -E '\((NEEDED|SONAME|RPATH|RUNPATH)\)'
check_library "$library"

# A host program of the build, installed: it finds the library through its
# RUNPATH relative to its own place ($prefix is not a system directory).
tool=$prefix/bin/wsptzmd-stream
if [ -e "$tool" ]; then
  echo "== the installed wsptzmd-stream"
  runpath=$("$readelf" -d "$tool" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  expected="\$ORIGIN/$(realpath -m --relative-to="$prefix/bin" "$libdir")"
  [ "$runpath" = "$expected" ] || fail "wsptzmd-stream RUNPATH '$runpath', expected '$expected'"
  run "$tool" --state "$project_dir/examples/idle.state" >"$work_dir/tool.out" 2>/dev/null ||
    fail "the installed wsptzmd-stream does not run"
  grep -q '^<tt:PTZStatus>$' "$work_dir/tool.out" || fail "the installed wsptzmd-stream printed no status"
  echo "RUNPATH $runpath; runs"
fi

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

# find_package(wsptzmd ARGS...) in a project that does nothing else;
# prints its result line and sets $found and $found_output (the whole
# configure output, on one line: CMake wraps its messages to the width of
# the terminal). A configure that fails sets found=error.
find_package_case() { # label env-assignments args
  local label=$1 env_args=$2 args=$3 dir=$work_dir/find/$1 result
  project_args "$project_dir/tests/package/find_package" "$dir"
  # shellcheck disable=SC2086 # the assignments are a list of words
  if found_output=$(env $env_args "$cmake" "${configure_args[@]}" "-DARGS=$args" 2>&1); then
    result=$(grep -- '^-- result:' <<<"$found_output" || true)
    found=$(sed -n 's/^-- result: FOUND=\([^ ]*\) .*/\1/p' <<<"$result")
  else
    result="configure failed"
    found=error
  fi
  found_output=$(tr -s ' \n' '  ' <<<"$found_output")
  echo "$label: find_package(wsptzmd $args): $result"
}

echo "== find_package without GLib, with an unknown component"
mkdir -p "$work_dir/no-pc"
find_package_case missing_glib "PKG_CONFIG_LIBDIR=$work_dir/no-pc PKG_CONFIG_PATH=" "1"
[ "$found" = 0 ] || fail "wsptzmd found without GLib ($found)"
grep -q 'MESSAGE=wsptzmd could not be found because dependency wsptzmd_glib' <<<"$found_output" ||
  fail "no reason given for the missing GLib"
grep -q 'does not find glib-2.0' <<<"$found_output" || fail "the missing GLib is not named"
find_package_case unknown_component "" "1 COMPONENTS nosuch"
[ "$found" = 0 ] || fail "an unknown component was accepted"
if [ "$standin_installed" = ON ]; then
  find_package_case statuscache "" "1 REQUIRED COMPONENTS statuscache"
  [ "$found" = 1 ] || fail "COMPONENTS statuscache refused although the stand-in is installed"
fi

# A second build of the library alone, configured not to install the
# stand-in (as for a device image), installed into a prefix of its own.
if [ "$status_cache_linked" = OFF ]; then
  echo "== a package without the stand-in (WSPTZMD_INSTALL_STATUS_CACHE_STANDIN=OFF)"
  prefix=$work_dir/prefix-no-standin
  project_args "$project_dir" "$work_dir/build-no-standin"
  "$cmake" "${configure_args[@]}" -DWSPTZMD_INSTALL_STATUS_CACHE_STANDIN=OFF \
    -DWSPTZMD_BUILD_TESTS=OFF -DWSPTZMD_BUILD_TOOLS=OFF >/dev/null
  "$cmake" --build "$work_dir/build-no-standin" "${config_args[@]}" >/dev/null
  "$cmake" --install "$work_dir/build-no-standin" --prefix "$prefix" "${config_args[@]}" >/dev/null
  [ -z "$(standin_installed_files "$prefix")" ] ||
    fail "stand-in installed although switched off: $(standin_installed_files "$prefix")"
  check_library "$(readlink -f "$(find "$prefix" -name libwsptzmd.so.1)")"
  find_package_case no_standin "" "1 COMPONENTS statuscache"
  [ "$found" = 0 ] || fail "COMPONENTS statuscache accepted without the stand-in ($found)"
  grep -q 'MESSAGE=the status-cache stand-in was not installed' <<<"$found_output" ||
    fail "no reason given for the missing stand-in"
  find_package_case no_standin_required "" "1 REQUIRED COMPONENTS statuscache"
  [ "$found" = error ] || fail "REQUIRED COMPONENTS statuscache did not stop the configure"
  grep -q 'the status-cache stand-in was not installed' <<<"$found_output" ||
    fail "the failed configure does not say why"
  find_package_case no_standin_plain "" "1 REQUIRED"
  [ "$found" = 1 ] || fail "the package without the stand-in is not found"
  # The host project then is its own status cache.
  build_against_prefix "$work_dir/cmake-no-standin"
  consumer=$(built_program "$work_dir/cmake-no-standin" consumer)
  [ -n "$consumer" ] || fail "consumer not built against the package without the stand-in"
  run "$consumer"
fi

echo "install test passed"
