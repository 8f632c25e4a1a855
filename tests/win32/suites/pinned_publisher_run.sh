#!/usr/bin/env bash
# Whole runs of an ftpPX.exe that pins the publisher: built once with an
# empty digest list and the publisher's subject as its pin, against a real
# FTP server (pyftpdlib on 127.0.0.2) that serves, one after the other,
# installers signed in this run by osslsigncode (signed_installers.sh): the
# publisher's version 1 and, with nothing rebuilt, version 2 signed by the
# publisher's renewed certificate (a new key) are installed; another
# publisher's, a subject that matches only in part, an unsigned one and one
# with a byte changed after signing are refused with their own reason
# lines, deleted, and the fallback host follows. Wine trusts the test root
# that Windows would not (the untrusted root has its own test through the
# backend's seam, in signature_test). Runs inside the private network
# namespace of tests/win32/run, with Wine's session up.
# Usage: pinned_publisher_run.sh <build folder> <artifact folder>
set -uo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
dir=$1
artifacts=$2
. "$top/tests/win32/suites/lib.sh"
test_log "$artifacts" pinned_publisher_run

signed=$(mktemp -d /tmp/ftppx-signed-XXXXXX)
"$top/tests/win32/helpers/signed_installers.sh" "$dir/bin/app_installer.exe" "$signed" >>"$log" 2>&1 ||
  { say "FAIL: cannot sign the installers (see $log)"; exit 1; }
subject() { signer_subject "$signed" "$1"; }
pin="subject:$(subject publisher)"
pinned_run_program "$dir" "$pin" || { say "FAIL: cannot build the pinned ftpPX.exe"; exit 1; }
say "ftpPX.exe built once: no digest, pin '$pin'"
serve_installer "$signed/unsigned.exe" || say "FAIL: the FTP server does not listen"

status=0
# pinned_job <installer> <label> [reason]: one /quiet run with the installer
# on the server; without a reason it must be installed, with one refused
# with that reason line.
pinned_job() {
  local installer=$1 label=$2 reason=${3:-} marker rc left out runlog
  cp "$installer" "$site/setup.exe"
  marker=$(mktemp /tmp/ftppx-installer-XXXXXX)
  rm -f "$marker"
  out=$artifacts/pinned_publisher_run_${label// /_}.out
  runlog=$artifacts/pinned_publisher_run_${label// /_}.log
  rm -f "$runlog"
  APP_INSTALLER_LOG="Z:${marker//\//\\}" timeout 120 wine "$pinned_dir/bin/ftpPX.exe" /quiet \
    /log "Z:${runlog//\//\\}" >"$out" 2>&1 </dev/null
  rc=$?
  left=$(cab_left)
  if [ -z "$reason" ]; then
    # The log names the signer that the pin accepted (the renewal keeps
    # the publisher's subject), and its key.
    if [ "$rc" = 0 ] && tr -d '\r' <"$marker" 2>/dev/null | grep -q '^started .*px_cab.exe' && [ "$left" = gone ] &&
      grep -qF "signed by $(subject publisher) (key " "$runlog"; then
      say "ok: $label: installed (sha256 $(sha256sum "$installer" | cut -c1-16)...), px_cab.exe deleted, the signer logged"
    else
      say "FAIL: $label: not installed: ftpPX.exe $rc, marker '$(cat "$marker" 2>/dev/null)', px_cab.exe $left"
      sed 's/^/  /' "$out" | tee -a "$log"
      status=1
    fi
  else
    # Nothing could be installed: 1603, of which Wine's process shows the
    # low 8 bits.
    if [ "$rc" = $((1603 % 256)) ] && [ ! -s "$marker" ] && grep -qxF "ftpPX: 127.0.0.2: $reason" <(tr -d '\r' <"$out") &&
      grep -q '^ftpPX: 127.0.0.3: ' <(tr -d '\r' <"$out") && [ "$left" = gone ]; then
      say "ok: $label: refused: '$reason', deleted, the fallback host tried next"
    else
      say "FAIL: $label: not refused with '$reason': ftpPX.exe $rc, marker '$(cat "$marker" 2>/dev/null)', px_cab.exe $left"
      sed 's/^/  /' "$out" | tee -a "$log"
      status=1
    fi
  fi
  rm -f "$marker"
}
pinned_job "$signed/publisher.exe" "version 1 signed by the publisher"
pinned_job "$signed/version2.exe" "version 2 signed by the renewed certificate, nothing rebuilt"
pinned_job "$signed/other.exe" "another publisher" "it is signed by $(subject other), not by the publisher"
pinned_job "$signed/partial.exe" "the publisher's subject in part" \
  "it is signed by $(subject partial), not by the publisher"
pinned_job "$signed/unsigned.exe" "unsigned" "the installer is not signed"
pinned_job "$signed/changed.exe" "a byte changed after signing" "its signature does not verify"

stop_serving
rm -rf "$signed"
exit $status
