#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ONVIF's files in the repository are ONVIF's own, unmodified: the vendored
# folder holds exactly the files of the committed SHA-256 list, each with
# its listed sum. The folder's README, the stand-ins in external/ for the
# web schemas ONVIF's files import and the catalog that maps them are the
# project's own, and not listed. Where the copy the project was given is
# present, the list must also be that copy's, so a list edited to follow a
# changed file is caught.
#
# Usage: onvif_copy_test.sh VENDORED_DIR SUMS_FILE [REFERENCE_DIR]
set -euo pipefail
vendored=$1 sums=$(realpath "$2") reference=${3:-}
bad=0

listed=$(awk '{ print $2 }' "$sums" | LC_ALL=C sort)
present=$(cd "$vendored" && find . -type f ! -path ./README.md ! -path ./catalog.xml \
  ! -path './external/*' | sed 's|^\./||' | LC_ALL=C sort)
[ -n "$listed" ] || { echo "FAIL: $sums lists no file"; exit 1; }
while IFS= read -r path; do
  echo "FAIL: $path is in $vendored but not in $sums"
  bad=$((bad + 1))
done < <(LC_ALL=C comm -13 <(echo "$listed") <(echo "$present"))

check_sums() { # DIR LABEL
  local failed
  if ! failed=$(cd "$1" && sha256sum --check --strict --quiet "$sums" 2>&1); then
    echo "FAIL: $2 does not match $sums:"
    echo "$failed"
    bad=$((bad + 1))
  fi
}
check_sums "$vendored" "the vendored copy"
if [ -n "$reference" ] && [ -d "$reference" ]; then
  check_sums "$reference" "the reference copy at $reference"
  compared=" and $reference"
else
  compared=" (no reference copy here to check the list against)"
fi
[ "$bad" -eq 0 ] || exit 1
echo "$(echo "$listed" | wc -l) files of $vendored match $sums$compared"
