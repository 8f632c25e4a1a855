#!/usr/bin/env bash
# DLLs planted beside ftpPX.exe, as a web page can leave them in the
# Downloads folder: a DLL whose entry writes a marker (planted_dll.dll),
# copied under the names of system DLLs that are not KnownDLLs, beside
# ftpPX.exe; Wine told to prefer a DLL file over its own (name=n,b), so that
# it searches as Windows does: the program's folder first. ftpPX.exe then
# does a whole job (mirror list, download, digest through CNG, installer)
# with /quiet and with its window; no marker may appear. Then the ftpPX.exe
# that pins the publisher accepts a signed installer (wintrust, crypt32)
# beside them.
# - Positive control: planted_dll_control.exe, which loads the same names
#   plainly, gets every one of them from the folder.
# - version.dll is planted on its own: Wine's own user32 imports it (the
#   user32 of Windows does not), before any code of ftpPX.exe runs, and
#   Wine's comctl32 calls into it while starting, so the process cannot start
#   with it. The test shows that the asker is Wine's user32 and nothing else.
# Runs inside the private network namespace of tests/win32/run, with Wine's
# session up. Usage: planted_dlls.sh <build folder> <artifact folder>
set -uo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
dir=$1
artifacts=$2
. "$top/tests/win32/suites/lib.sh"
test_log "$artifacts" planted_dlls

whole_run_program "$dir" || { say "FAIL: cannot build the whole-run ftpPX.exe"; exit 1; }
serve_installer "$dir/bin/app_installer.exe" || say "FAIL: the FTP server does not listen"

names=(bcrypt wintrust crypt32 uxtheme dwmapi cryptbase mswsock winmm dbghelp)
folder=$(mktemp -d /tmp/ftppx-downloads-XXXXXX)
markers=$folder.markers
cp "$run_dir/bin/ftpPX.exe" "$dir/bin/planted_dll_control.exe" "$folder/"
plant() {  # names...
  rm -f "$folder"/*.dll "$markers"
  local name
  for name in "$@"; do cp "$dir/bin/planted_dll.dll" "$folder/$name.dll"; done
}
# Wine takes a DLL file of these names before its own, from the program's
# folder first (its search order is that of Windows); a crash ends the
# process instead of waiting in the debugger.
overrides="mscoree,mshtml=;winedbg.exe=d;$(IFS=,; echo "${names[*]},version")=n,b"
run() {  # program arguments...
  PLANTED_DLL_LOG="Z:${markers//\//\\}" WINEDLLOVERRIDES="$overrides" WINEDEBUG=-all,+loaddll,warn+module \
    timeout 120 wine "$@" </dev/null
}

status=0
plant "${names[@]}" version
run "$folder/planted_dll_control.exe" "${names[@]/%/.dll}" version.dll >>"$log" 2>&1
for name in "${names[@]}" version; do
  if ! grep -qi "^loaded .*\\\\$name.dll"$'\r'"\$" "$markers" 2>/dev/null; then
    say "FAIL: positive control: a program that loads $name.dll by name does not get the planted one"
    status=1
  fi
done
[ $status = 0 ] && say "ok: positive control: a plain LoadLibrary of each name gets the planted DLL (${names[*]} version)"

plant "${names[@]}"
for mode in /quiet window; do
  installer_log=$(mktemp /tmp/ftppx-installer-XXXXXX)
  rm -f "$installer_log"
  args=()
  [ "$mode" = /quiet ] && args=(/quiet)
  APP_INSTALLER_LOG="Z:${installer_log//\//\\}" run "$folder/ftpPX.exe" "${args[@]}" \
    >"$artifacts/planted_dlls_${mode#/}.out" 2>&1
  rc=$?
  if [ "$rc" = 0 ] && grep -q '^started ' "$installer_log" 2>/dev/null && [ ! -s "$markers" ]; then
    say "ok: ftpPX.exe $mode beside planted ${names[*]}: whole job done (digest, installer), no planted DLL loaded"
  else
    say "FAIL: ftpPX.exe $mode beside planted ${names[*]}: exit $rc, installer '$(cat "$installer_log" 2>/dev/null)'," \
      "planted DLLs loaded: $(tr -d '\r' <"$markers" 2>/dev/null | tr '\n' ' ')"
    grep -a 'Loaded .*native\|import_dll' "$artifacts/planted_dlls_${mode#/}.out" | sed 's/^/  /' | tee -a "$log"
    status=1
  fi
  rm -f "$installer_log"
done

# The signature check (wintrust, crypt32) beside the same DLLs: the
# ftpPX.exe that pins the publisher, with no digest, accepts an installer
# signed in this run by its signature alone.
signed=$(mktemp -d /tmp/ftppx-signed-XXXXXX)
if "$top/tests/win32/helpers/signed_installers.sh" "$dir/bin/app_installer.exe" "$signed" >>"$log" 2>&1 &&
  pinned_run_program "$dir" "subject:$(signer_subject "$signed" publisher)"; then
  cp "$pinned_dir/bin/ftpPX.exe" "$folder/ftpPX.exe"
  cp "$signed/publisher.exe" "$site/setup.exe"
  installer_log=$(mktemp -u /tmp/ftppx-installer-XXXXXX)
  rm -f "$markers"
  APP_INSTALLER_LOG="Z:${installer_log//\//\\}" run "$folder/ftpPX.exe" /quiet >"$artifacts/planted_dlls_signature.out" 2>&1
  rc=$?
  if [ "$rc" = 0 ] && grep -q '^started ' "$installer_log" 2>/dev/null && [ ! -s "$markers" ] &&
    grep -aqi 'Loaded .*system32\\\\wintrust.dll' "$artifacts/planted_dlls_signature.out"; then
    say "ok: ftpPX.exe with a pinned publisher beside planted ${names[*]}: the signed installer accepted by its" \
      "signature (wintrust loaded from System32) and started, no planted DLL loaded"
  else
    say "FAIL: ftpPX.exe with a pinned publisher beside planted ${names[*]}: exit $rc," \
      "installer '$(cat "$installer_log" 2>/dev/null)', planted DLLs loaded: $(tr -d '\r' <"$markers" 2>/dev/null | tr '\n' ' ')"
    grep -a 'Loaded .*native\|import_dll' "$artifacts/planted_dlls_signature.out" | sed 's/^/  /' | tee -a "$log"
    status=1
  fi
  rm -f "$installer_log"
else
  say "FAIL: cannot sign the installers or build the pinned ftpPX.exe (see $log)"
  status=1
fi
rm -rf "$signed"

# version.dll: loaded only because Wine's user32 imports it.
plant version
run "$folder/ftpPX.exe" /quiet >"$artifacts/planted_dlls_version.out" 2>&1
askers=$(grep -a 'No implementation for version.dll\.' "$artifacts/planted_dlls_version.out" |
  sed -n 's/.*imported from L"\(.*\)".*/\1/p' | sort -u | tr '\n' ' ')
loaded=$(tr -d '\r' <"$markers" 2>/dev/null | sed 's/.*\\//' | sort -u | tr '\n' ' ')
if [ "$loaded" = "version.dll " ] && [ "$askers" = 'C:\\windows\\system32\\user32.dll ' ]; then
  say "ok (Wine only): a planted version.dll is loaded, asked for by Wine's own user32 ($askers), which Windows' user32 does not import"
else
  say "FAIL: planted version.dll: loaded '$loaded', asked for by '$askers'"
  status=1
fi

stop_serving
rm -rf "$folder" "$markers"
exit $status
