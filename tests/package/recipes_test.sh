#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The install recipes of the README, each installed into a prefix of its
# own: this build (the build host's install), a build of the project that
# installs no stand-in (an image whose camera program links the firmware's
# status cache), and a build that names a status cache built here under a
# name of its own (the firmware's library, installed in the image's
# library folder). For each: nothing that needs the stand-in is installed
# without it, the RTSP helper is (where gst-rtsp-server is) and needs no
# status cache, every NEEDED entry of every installed ELF file is found in
# the prefix's library folder or the system's; in the image without the
# stand-in, a camera program linked against the library and a status cache
# of its own as the README says reads from that status cache; and, on the
# build machine, the installed plugin loads: in gst-inspect-1.0, which
# lists its elements from a registry that keeps it, and in a small host
# program linked against the test status cache that loads the plugin (by
# its file and through the registry) and takes a document from
# wsptzmdsrc; without a status cache in the process, wsptzmdsrc refuses to
# start.
#
# Called by CTest with the build's own tools:
#   recipes_test.sh <the arguments of ../installed_package.sh>
# and, in the environment, WSPTZMD_GST_INSPECT and WSPTZMD_GST_LAUNCH
# (empty: no load checks).
set -euo pipefail

source "$(dirname "$0")/../installed_package.sh"
install_build_tree
rel_libdir=${libdir#"$prefix"/}
build_gst=$(sed -n 's/^WSPTZMD_BUILD_GST:BOOL=//p' "$build_dir/CMakeCache.txt")
# The RTSP helper comes with the elements wherever gst-rtsp-server's
# development files are.
build_rtsp=$(sed -n 's/^WSPTZMD_RTSP_SERVER_FOUND:INTERNAL=//p' "$build_dir/CMakeCache.txt")
gst_inspect=${WSPTZMD_GST_INSPECT:-}
gst_launch=${WSPTZMD_GST_LAUNCH:-}
# The checks that load the plugin need the build machine's GStreamer.
[ -n "$emulator" ] && gst_inspect=

# The system's library folders, for the target of a cross build too.
multiarch=$("$cc" -print-multiarch 2>/dev/null || true)
system_dirs=(/lib /usr/lib)
[ -n "$multiarch" ] && system_dirs+=("/lib/$multiarch" "/usr/lib/$multiarch")
# And where pkg-config found the libraries the build uses (a cross build may
# take some of the target's from a folder of their own).
found_dirs=
for module in glib-2.0 gstreamer-1.0 gstreamer-rtsp-server-1.0; do
  if dir=$("$pkg_config" --variable=libdir "$module" 2>/dev/null) && [ -n "$dir" ]; then
    system_dirs+=("$dir")
    found_dirs=${found_dirs:+$found_dirs:}$dir
  fi
done

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = 177ELF ]; }

# Every NEEDED entry of every ELF file in prefix $1 (library folder $2) is
# a file there or in the system's library folders.
check_needed() {
  local in=$1 lib=$2 file name found dir count=0
  while IFS= read -r -d '' file; do
    is_elf "$file" || continue
    count=$((count + 1))
    while read -r name; do
      found=
      for dir in "$lib" "${system_dirs[@]}"; do
        if [ -e "$dir/$name" ]; then found=$dir; break; fi
      done
      [ -n "$found" ] || fail "${file#"$in"/} needs $name, which is neither in $lib nor in the system"
    done < <("$readelf" -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  done < <(find "$in" -type f -print0)
  [ "$count" -gt 0 ] || fail "no ELF file installed in $in"
  echo "NEEDED of $count ELF files resolve in the prefix or the system"
}

# The NEEDED entries of ELF file $1, one line.
needed_of() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' '; }

# Whether each of the files (relative to $1) is installed ($2: yes or no).
expect_installed() {
  local in=$1 want=$2 file
  shift 2
  for file in "$@"; do
    if [ "$want" = yes ]; then
      [ -e "$in/$file" ] || fail "$file not installed"
    else
      [ ! -e "$in/$file" ] || fail "$file installed, although it needs the stand-in, which is not"
    fi
  done
}

# gst-inspect-1.0 finds plugin $2 in folder $1 and lists its elements $3
# (a list of words), with a registry of its own and GStreamer's plugin
# scanner as a user meets it; and the registry keeps the plugin: it is not
# blacklisted, and a second look that does not scan again finds it too.
inspect() {
  local plugins=$1 name=$2 elements=$3 out element
  local -a env=(GST_PLUGIN_PATH="$plugins" GST_PLUGIN_SYSTEM_PATH_1_0=
    GST_REGISTRY_1_0="$work_dir/registry-$RANDOM.bin")
  out=$(env "${env[@]}" timeout 60 "$gst_inspect" "$name" 2>&1) || fail "gst-inspect-1.0 $name: $out"
  grep -q "Filename *$plugins/lib" <<<"$out" || fail "gst-inspect-1.0 $name: $out"
  for element in $elements; do
    grep -q "^  $element: " <<<"$out" || fail "gst-inspect-1.0 $name lists no $element: $out"
  done
  out=$(env "${env[@]}" GST_REGISTRY_UPDATE=no timeout 60 "$gst_inspect" -b 2>&1) ||
    fail "gst-inspect-1.0 -b: $out"
  if grep -q "$plugins/lib" <<<"$out" || ! grep -q "Total count: 0 blacklisted" <<<"$out"; then
    fail "the registry blacklists a plugin: $out"
  fi
  out=$(env "${env[@]}" GST_REGISTRY_UPDATE=no timeout 60 "$gst_inspect" "$name" 2>&1) ||
    fail "the registry lost $name: $out"
  echo "gst-inspect-1.0 $name lists $elements; the registry keeps $(sed -n 's/^ *Filename *//p' <<<"$out")"
}

# The host program linked against the test status cache loads plugin $1,
# by its file and through a registry that GStreamer's plugin scanner
# wrote, and writes the test cache's state.
host_loads() {
  local plugin=$1 out how
  for how in "$plugin" --registry; do
    out=$work_dir/document-$RANDOM.xml
    env -u GST_REGISTRY_FORK GST_PLUGIN_PATH="$([ "$how" = --registry ] && dirname "$plugin")" \
      GST_PLUGIN_SYSTEM_PATH_1_0="$system_plugins" GST_REGISTRY_1_0="$work_dir/registry-$RANDOM.bin" \
      timeout 60 "$work_dir/plugin_host" "$how" "$out" ||
      fail "the host program cannot use $plugin ($how)"
    grep -q 'x="0.236111"' "$out" ||
      fail "not the test status cache's pan of 42.5 degrees: $(cat "$out")"
  done
  echo "a host program with its own status cache loads ${plugin#"$work_dir"/} by its file and" \
    "through the registry, and reads from it"
}

# In a process without a status cache the installed plugins of folder $1
# load, and wsptzmdsrc does not start, with the library's reason.
no_status_cache() {
  local plugins=$1 out
  if out=$(GST_PLUGIN_PATH="$plugins" GST_PLUGIN_SYSTEM_PATH_1_0="$system_plugins" \
    GST_REGISTRY_1_0="$work_dir/registry-$RANDOM.bin" \
    timeout 60 "$gst_launch" wsptzmdsrc num-buffers=1 ! fakesink 2>&1); then
    fail "wsptzmdsrc started without a status cache: $out"
  fi
  grep -q "scache status_cache_read_group not found in the process" <<<"$out" ||
    fail "wsptzmdsrc without a status cache: $out"
  echo "without a status cache wsptzmdsrc does not start: $(grep -o 'scache.*process' <<<"$out")"
}

# The test status cache, a shared library in folder $1.
testcache=libwsptzmd-testcache.so
build_test_cache() {
  mkdir -p "$1"
  "$cc" -std=c99 -Wall -Wextra -Werror -shared -fPIC -I"$project_dir/statuscache" \
    -Wl,-soname,$testcache.1 -o "$1/$testcache.1" "$source_dir/firmware_cache.c"
  ln -sf $testcache.1 "$1/$testcache"
}

if [ -n "$gst_inspect" ] && [ "$build_gst" = ON ]; then
  build_test_cache "$work_dir/hostcache"
  # shellcheck disable=SC2046 # the flags are lists of words
  "$cc" -std=c99 -Wall -Wextra -Werror -o "$work_dir/plugin_host" "$source_dir/plugin_host.c" \
    $("$pkg_config" --cflags gstreamer-1.0) -L"$work_dir/hostcache" -Wl,--no-as-needed \
    -lwsptzmd-testcache -Wl,--as-needed $("$pkg_config" --libs gstreamer-1.0) \
    -Wl,-rpath,"$work_dir/hostcache"
  # The host program's pipeline writes with filesink: GStreamer's own
  # elements and nothing else of the machine's.
  system_plugins=$work_dir/system-plugins
  mkdir -p "$system_plugins"
  ln -s "$("$pkg_config" --variable=pluginsdir gstreamer-1.0)/libgstcoreelements.so" "$system_plugins/"
fi

programs=(bin/wsptzmd-stream bin/wsptzmd-rtsp)
sim_plugin=$rel_libdir/gstreamer-1.0/libgstwsptzmdsim.so
plugin=$rel_libdir/gstreamer-1.0/libgstwsptzmd.so
rtsp_helper=("$rel_libdir/libwsptzmd-rtsp.so.1" include/wsptzmd-rtsp.h
  "$rel_libdir/pkgconfig/wsptzmd-rtsp.pc")
# The helper is installed in every recipe that builds it, and needs no
# status cache: it never reads one.
expect_rtsp_helper() {
  [ "$build_gst" = ON ] && [ "$build_rtsp" = 1 ] || return 0
  expect_installed "$1" yes "${rtsp_helper[@]}"
  case " $(needed_of "$1/$rel_libdir/libwsptzmd-rtsp.so.1")" in
    *" libwsptzmd-statuscache"* | *" $testcache"* | *" libwsptzmd.so"*)
      fail "the RTSP helper needs more than gst-rtsp-server: $(needed_of "$1/$rel_libdir/libwsptzmd-rtsp.so.1")" ;;
  esac
  echo "the RTSP helper is installed and needs only GStreamer and GLib"
}

echo "== this build's install (stand-in installed: $standin_installed)"
if [ "$standin_installed" = ON ]; then
  expect_installed "$prefix" yes bin/wsptzmd-stream
  if [ "$build_gst" = ON ]; then expect_installed "$prefix" yes "$plugin" "$sim_plugin"; fi
else
  expect_installed "$prefix" no "${programs[@]}" "$sim_plugin"
fi
check_needed "$prefix" "$libdir"
expect_rtsp_helper "$prefix"
for program in "${programs[@]}"; do
  [ -e "$prefix/$program" ] || continue
  LD_LIBRARY_PATH=$found_dirs run "$prefix/$program" --help >/dev/null ||
    fail "the installed $program does not start"
  echo "$program starts"
done
if [ -e "$prefix/$plugin" ] && [ -n "$gst_inspect" ]; then
  inspect "$libdir/gstreamer-1.0" wsptzmd "wsptzmdpay wsptzmdsrc"
  if [ -e "$prefix/$sim_plugin" ]; then inspect "$libdir/gstreamer-1.0" wsptzmdsim wsptzmdsimcam; fi
  host_loads "$prefix/$plugin"
fi

# The device recipes, from the project's source, when this build is the
# build host's own (a device build is its own recipe, checked above).
if [ "$status_cache_linked" = ON ]; then
  echo "recipes test passed (a build that names its status cache: the other recipes left out)"
  exit 0
fi

# Configures, builds and installs the project into prefix $1 (build folder
# $2) with further CMake arguments.
install_recipe() {
  local into=$1 dir=$2
  shift 2
  project_args "$project_dir" "$dir"
  "$cmake" "${configure_args[@]}" -DWSPTZMD_BUILD_TESTS=OFF -DWSPTZMD_BUILD_GST="$build_gst" \
    "$@" >/dev/null
  "$cmake" --build "$dir" "${config_args[@]}" -j "${WSPTZMD_JOBS:-4}" >/dev/null
  "$cmake" --install "$dir" --prefix "$into" "${config_args[@]}" >/dev/null
}

echo "== an image without the stand-in (-DWSPTZMD_INSTALL_STATUS_CACHE_STANDIN=OFF)"
image=$work_dir/prefix-image
install_recipe "$image" "$work_dir/build-image" -DWSPTZMD_INSTALL_STATUS_CACHE_STANDIN=OFF
expect_installed "$image" no "${programs[@]}" "$sim_plugin" "$rel_libdir/libwsptzmd-statuscache.so.1"
check_needed "$image" "$image/$rel_libdir"
expect_rtsp_helper "$image"
# A camera program that links the firmware's status cache only for the
# library, as the README says: the weak reference alone would not keep it.
camera_cache=$work_dir/cameracache
build_test_cache "$camera_cache"
# shellcheck disable=SC2046 # the flags are lists of words
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work_dir/camera_host" "$source_dir/camera_host.c" \
  $(PKG_CONFIG_PATH="$image/$rel_libdir/pkgconfig" "$pkg_config" --cflags --libs wsptzmd) \
  -L"$camera_cache" -Wl,--push-state,--no-as-needed -lwsptzmd-testcache -Wl,--pop-state \
  -Wl,-rpath,"$image/$rel_libdir:$camera_cache"
case " $(needed_of "$work_dir/camera_host")" in *" $testcache.1 "*) ;;
  *) fail "the camera program does not need its status cache: $(needed_of "$work_dir/camera_host")" ;;
esac
LD_LIBRARY_PATH=$found_dirs run "$work_dir/camera_host" >"$work_dir/camera.xml" ||
  fail "the camera program cannot use the installed library"
grep -q 'x="0.236111"' "$work_dir/camera.xml" ||
  fail "not the test status cache's pan of 42.5 degrees: $(cat "$work_dir/camera.xml")"
echo "a camera program linked with its status cache as the README says reads from it"
if [ -e "$image/$plugin" ]; then
  needed=$(needed_of "$image/$plugin")
  case " $needed" in *" libwsptzmd-statuscache"* | *" $testcache"*)
    fail "the plugin needs a status cache although the build names none: $needed" ;;
  esac
  # It loads anywhere, GStreamer's plugin scanner included, and its
  # library finds status_cache_read_group in the process that runs it: a
  # camera program's status cache.
  if [ -n "$gst_inspect" ]; then
    inspect "$image/$rel_libdir/gstreamer-1.0" wsptzmd "wsptzmdpay wsptzmdsrc"
    no_status_cache "$image/$rel_libdir/gstreamer-1.0"
    host_loads "$image/$plugin"
  fi
fi

echo "== an image whose library needs a named status cache (-DWSPTZMD_STATUS_CACHE_LIBRARY=...)"
image=$work_dir/prefix-named
build_test_cache "$image/$rel_libdir"
install_recipe "$image" "$work_dir/build-named" \
  -DWSPTZMD_STATUS_CACHE_LIBRARY="$image/$rel_libdir/$testcache"
expect_installed "$image" no "${programs[@]}" "$sim_plugin" "$rel_libdir/libwsptzmd-statuscache.so.1"
check_needed "$image" "$image/$rel_libdir"
expect_rtsp_helper "$image"
case " $(needed_of "$image/$rel_libdir/libwsptzmd.so.1")" in *" $testcache.1 "*) ;;
  *) fail "the library does not need the named status cache" ;;
esac
if [ -e "$image/$plugin" ]; then
  case " $(needed_of "$image/$plugin")" in *" $testcache.1 "*) ;;
    *) fail "the plugin does not need the named status cache: $(needed_of "$image/$plugin")" ;;
  esac
  if [ -n "$gst_inspect" ]; then
    inspect "$image/$rel_libdir/gstreamer-1.0" wsptzmd "wsptzmdpay wsptzmdsrc"
    host_loads "$image/$plugin"
  fi
fi

echo "recipes test passed"
