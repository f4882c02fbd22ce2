#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a fresh prefix and runs gst-launch-1.0 with
# the installed plugins alone: they must find the installed library and
# status cache from their own folder, and make a valid document.
#
# Called by CTest with the build's own tools:
#   installed_plugin_test.sh <the arguments of ../installed_package.sh>
# and, in the environment, WSPTZMD_GST_LAUNCH, WSPTZMD_XMLLINT,
# WSPTZMD_STATE_FILE, WSPTZMD_SCHEMAS (a list) and WSPTZMD_SYSTEM_PLUGINS.
set -euo pipefail

source "$(dirname "$0")/../installed_package.sh"
install_build_tree

plugins=$libdir/gstreamer-1.0
for plugin in libgstwsptzmd.so libgstwsptzmdsim.so; do
  [ -f "$plugins/$plugin" ] || fail "$plugin not installed in $plugins"
done

echo "== gst-launch-1.0 with the installed plugins"
export GST_PLUGIN_PATH=$plugins:$WSPTZMD_SYSTEM_PLUGINS GST_PLUGIN_SYSTEM_PATH_1_0=
export GST_REGISTRY_1_0=$work_dir/registry.bin GST_REGISTRY_FORK=no
out=$work_dir/document.xml
timeout 30 "$WSPTZMD_GST_LAUNCH" -q wsptzmdsimcam state="$WSPTZMD_STATE_FILE" \
  wsptzmdsrc num-buffers=1 ! filesink location="$out"
for schema in $WSPTZMD_SCHEMAS; do
  "$WSPTZMD_XMLLINT" --nonet --noout --schema "$schema" "$out"
done
grep -q '<tt:PanTilt>MOVING</tt:PanTilt>' "$out" || fail "not the state file's status: $(cat "$out")"
echo "installed plugins work"
