#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's build-host line: gst-launch-1.0 with the simulated camera
# loaded from a state file, one document into a file, checked against the
# metadata-stream schema and the project's closed check.
# Usage: launch_test.sh GST_LAUNCH XMLLINT STATE_FILE "SCHEMA..." WORK_DIR
set -eu
launch=$1 xmllint=$2 state=$3 schemas=$4 work=$5
out=$work/launch-document.xml
rm -f "$out"
timeout 30 "$launch" -q wsptzmdsimcam state="$state" \
  wsptzmdsrc num-buffers=1 ! filesink location="$out"
for schema in $schemas; do
  "$xmllint" --nonet --noout --schema "$schema" "$out"
done
grep -q '<tt:PanTilt>MOVING</tt:PanTilt>' "$out"
