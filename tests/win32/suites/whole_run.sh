#!/usr/bin/env bash
# A whole run of ftpPX.exe under Wine against a real FTP server (pyftpdlib on
# 127.0.0.2, Debian's python3-pyftpdlib): the mirror list, the installer (a small Windows program of this
# build that notes its start and its end and ends with a chosen code), the digest check,
# the start, the wait for its end and the deletion: an installer that ends
# with 0, 3, 3010, 1641 or 259 (the number of STILL_ACTIVE), and a setup that hands over
# to a copy of itself and ends. ftpPX.exe is built for
# it with the test hosts and the installer's digest. Runs inside the private
# network namespace of tests/win32/run, with Wine's session up.
# Usage: whole_run.sh <build folder> <artifact folder>
set -uo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
dir=$1
artifacts=$2
. "$top/tests/win32/suites/lib.sh"
test_log "$artifacts" whole_run

whole_run_program "$dir" || { say "FAIL: cannot build the whole-run ftpPX.exe"; exit 1; }
serve_installer "$dir/bin/app_installer.exe" || say "FAIL: the FTP server does not listen"

status=0
# whole_job <program> <installer exit code> <label>: one /quiet run with a
# log. ftpPX.exe ends with the installer's code, but 259 (STILL_ACTIVE),
# which becomes 1603; the wine process shows its low 8 bits, the log's last
# line the whole code.
whole_job() {
  local program=$1 code=$2 label=$3 marker rc left started ended runlog expect last
  marker=$(mktemp /tmp/ftppx-installer-XXXXXX)
  runlog=$(mktemp -u /tmp/ftppx-runlog-XXXXXX)
  rm -f "$marker"
  expect=$code
  [ "$code" = 259 ] && expect=1603
  APP_INSTALLER_LOG="Z:${marker//\//\\}" APP_INSTALLER_EXIT=$code \
    timeout 120 wine "$program" /quiet /log "Z:${runlog//\//\\}" >"$artifacts/whole_run_${label// /_}.out" 2>&1 </dev/null
  rc=$?
  last=$(tail -n 1 "$runlog" 2>/dev/null)
  rm -f "$runlog"
  left=$(cab_left)
  # The installer writes its lines with CR LF.
  started=$(tr -d '\r' <"$marker" 2>/dev/null | grep -c '^started .*px_cab.exe (1 argument)$')
  ended=$(tr -d '\r' <"$marker" 2>/dev/null | tail -n 1)
  if [ "$rc" = $((expect % 256)) ] && [ "${last##*, exit code }" = "$expect" ] && [ "$started" = 1 ] &&
    [ "$(wc -l <"$marker")" = 2 ] && [ "$ended" = ended ] && [ "$left" = gone ]; then
    say "ok: $label: started once as $(head -n 1 "$marker" | sed 's/^started //'), ended, ftpPX.exe ended with $expect, px_cab.exe deleted"
  else
    say "FAIL: $label: ftpPX.exe $rc (expected $expect), log '$last', marker '$(cat "$marker" 2>/dev/null)', px_cab.exe $left"
    sed 's/^/  /' "$artifacts/whole_run_${label// /_}.out" | tee -a "$log"
    status=1
  fi
  rm -f "$marker"
}
for code in 0 3 3010 1641 259; do
  whole_job "$run_dir/bin/ftpPX.exe" $code "installer exit code $code"
done
# Signed as a publisher signs it (scripts/build-windows --sign, a throwaway
# certificate), the program still does the whole job.
certificate=$(mktemp -d /tmp/ftppx-certificate-XXXXXX)
if test_certificate "$certificate" whole-run &&
  FTPPX_SIGN_PASSWORD=whole-run FTPPX_WINDOWS_BUILD_DIR="$run_dir" "$top/scripts/build-windows" \
    --sign "$certificate/key.p12" >>"$log" 2>&1 &&
  osslsigncode verify -CAfile "$certificate/cert.pem" -in "$run_dir/bin/signed/ftpPX.exe" >>"$log" 2>&1; then
  whole_job "$run_dir/bin/signed/ftpPX.exe" 0 "signed ftpPX.exe"
else
  say "FAIL: cannot sign the whole-run ftpPX.exe (see $log)"
  status=1
fi
rm -rf "$certificate"
# A setup that hands over to a copy of itself and ends: ftpPX.exe waits
# until the copy has ended too, and only then deletes px_cab.exe.
marker=$(mktemp /tmp/ftppx-installer-XXXXXX)
release=$(mktemp -u /tmp/ftppx-release-XXXXXX)
rm -f "$marker"
APP_INSTALLER_LOG="Z:${marker//\//\\}" APP_INSTALLER_HANDOVER=1 APP_INSTALLER_WAIT_FOR="Z:${release//\//\\}" \
  timeout 120 wine "$run_dir/bin/ftpPX.exe" /quiet >"$artifacts/whole_run_handover.out" 2>&1 </dev/null &
run=$!
# Once the copy runs (bounded wait), ftpPX.exe must still be waiting.
waited=no
copy_runs() { [ "$({ tr -d '\r' <"$marker"; } 2>/dev/null | grep -c -e '^started ' -e '^handed over$')" = 3 ]; }
wait_until 60 copy_runs && kill -0 "$run" 2>/dev/null && waited=yes
touch "$release"
wait "$run"
rc=$?
left=$(cab_left)
ended=$(tr -d '\r' <"$marker" 2>/dev/null | tail -n 1)
if [ "$rc" = 0 ] && [ "$waited" = yes ] && [ "$ended" = ended ] && [ "$left" = gone ]; then
  say "ok: a setup that hands over: ftpPX.exe waited for its copy, ended with 0 after it, px_cab.exe deleted"
else
  say "FAIL: a setup that hands over: ftpPX.exe $rc, still waiting while the copy ran: $waited, marker '$(cat "$marker" 2>/dev/null)', px_cab.exe $left"
  sed 's/^/  /' "$artifacts/whole_run_handover.out" | tee -a "$log"
  status=1
fi
rm -f "$marker" "$release"
# A temporary folder whose name is outside the ANSI code page (Cyrillic and
# CJK): the layer's UTF-8 reaches the system's wide calls intact.
user=$(id -un)
wide='C:\users\'"$user"'\Temp\Пример 例'
wide_unix="$WINEPREFIX/drive_c/users/$user/Temp/Пример 例"
mkdir -p "$wide_unix"
for name in TEMP TMP; do
  wine reg add 'HKCU\Environment' /v $name /d "$wide" /f >>"$log" 2>&1 </dev/null
done
# New processes take the changed environment after a restart of the wineserver.
wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; wineserver -p >>"$log" 2>&1
wine cmd /c exit >>"$log" 2>&1 </dev/null
# Once as the program is shipped, and once without the manifest's UTF-8
# code page, as a Windows older than 10 1903 runs it: the names must not
# depend on the process code page.
for program in ftpPX ftpPX_no_code_page; do
  marker=$(mktemp /tmp/ftppx-installer-XXXXXX)
  rm -f "$marker"
  APP_INSTALLER_LOG="Z:${marker//\//\\}" timeout 120 wine "$run_dir/bin/$program.exe" /quiet >"$artifacts/whole_run_wide_$program.out" 2>&1 </dev/null
  rc=$?
  left=gone
  [ -e "$wide_unix/$private/px_cab.exe" ] && left=left
  if [ "$rc" = 0 ] && grep -qF "started $wide\\$private\\px_cab.exe (1 argument)" "$marker" 2>/dev/null && [ "$left" = gone ]; then
    say "ok: $program.exe, temporary folder \"$wide\": installer started, ftpPX.exe ended with 0, px_cab.exe deleted"
  else
    say "FAIL: $program.exe, temporary folder \"$wide\": ftpPX.exe $rc, marker '$(cat "$marker" 2>/dev/null)', px_cab.exe $left"
    sed 's/^/  /' "$artifacts/whole_run_wide_$program.out" | tee -a "$log"
    status=1
  fi
  rm -f "$marker"
done
# Wine's own default comes back.
for name in TEMP TMP; do
  wine reg add 'HKCU\Environment' /v $name /t REG_EXPAND_SZ /d '%USERPROFILE%\Temp' /f >>"$log" 2>&1 </dev/null
done
wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; wineserver -p >>"$log" 2>&1
wine cmd /c exit >>"$log" 2>&1 </dev/null

stop_serving
exit $status
