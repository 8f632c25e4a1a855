#!/usr/bin/env bash
# Checks that release builds hold no test seam (platform/test_seams.h): no
# symbol of a seam or a test hook (names with "Seam" or "ForTesting") in
# the files' symbols, and no FTPPX_TEST_* variable of the test build's
# start-up in their bytes. Give the release program and the layer's release
# library: a stripped program shows no symbols, its library does.
# Usage: no_test_seams.sh <nm> <file>...
set -uo pipefail
nm=$1
shift
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "FAIL: no file $file"
    status=1
    continue
  fi
  seams=$("$nm" -C "$file" 2>/dev/null | grep -E 'Seam|ForTesting' | sed 's/^/  /')
  texts=$(grep -aoE 'FTPPX_TEST_[A-Z_]+' "$file" | sort -u | sed 's/^/  /')
  if [ -n "$seams$texts" ]; then
    echo "FAIL: $file holds test seams:"
    printf '%s\n' "$seams" "$texts" | grep -v '^$' | head -20
    status=1
  else
    echo "ok: no test seam in $file"
  fi
done
exit $status
