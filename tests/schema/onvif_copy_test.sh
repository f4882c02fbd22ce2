#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ONVIF's files in the repository are ONVIF's own, unmodified: each one is
# byte for byte the file of the same path in the copy the project was
# given. The folder's README, the stand-ins in external/ for the web
# schemas ONVIF's files import and the catalog that maps them are the
# project's own, and not compared. Skipped (exit 77)
# when that copy is not there.
#
# Usage: onvif_copy_test.sh VENDORED_DIR REFERENCE_DIR
set -euo pipefail
vendored=$1 reference=$2
if [ ! -d "$reference" ]; then
  echo "skipped: no reference copy of ONVIF's files at $reference"
  exit 77
fi
count=0 bad=0
while IFS= read -r -d '' file; do
  path=${file#"$vendored"/}
  case $path in README.md | catalog.xml | external/*) continue ;; esac
  count=$((count + 1))
  if [ ! -f "$reference/$path" ]; then
    echo "FAIL: $path is not in the reference copy"
    bad=$((bad + 1))
  elif ! cmp -s "$file" "$reference/$path"; then
    echo "FAIL: $path differs from $reference/$path"
    bad=$((bad + 1))
  fi
done < <(find "$vendored" -type f -print0)
[ "$count" -gt 0 ] || { echo "FAIL: no file in $vendored"; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "$count files of $vendored are those of $reference"
