#!/usr/bin/env bash
# The program's sequence with the Windows test build: the Linux test
# app_sequence_test runs ftpPX_test.exe under Wine, against the scripted FTP
# server in the test process, and reads its standard error (/quiet). The
# cases that rest on Linux-only things skip themselves with their reason.
# Runs inside the private network namespace of tests/win32/run, with Wine's
# session up.
# Usage: app_sequence.sh <Windows build folder> <Linux build folder> <artifact folder>
set -uo pipefail
dir=$1
linux=$2
artifacts=$3
mkdir -p "$artifacts"
log=$artifacts/app_sequence.log
: >"$log"
say() { echo "$*" | tee -a "$log"; }

test_program=$linux/bin/app_sequence_test
if [ ! -x "$test_program" ]; then
  say "FAIL: app_sequence_test is not built in $linux (the Linux build): the program's sequence under Wine did not run"
  exit 1
fi
if [ ! -f "$dir/bin/ftpPX_test.exe" ]; then
  say "FAIL: $dir/bin/ftpPX_test.exe is not built"
  exit 1
fi

# Wine takes TMP from the prefix's registry, not from the environment: for
# this run it comes from FTPPX_TEST_TMP, which the harness sets per run.
# New processes see the change after a restart of the wineserver.
restart_wineserver() {
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1; wineserver -p >>"$log" 2>&1
  wine cmd /c exit >>"$log" 2>&1 </dev/null
}
wine reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d '%FTPPX_TEST_TMP%' /f >>"$log" 2>&1 </dev/null
restart_wineserver

started=$(date +%s)
FTPPX_TEST_PROGRAM="$dir/bin/ftpPX_test.exe" FTPPX_TEST_WRAPPER=wine FTPPX_NETNS=1 \
  "$test_program" --gtest_color=no 2>&1 </dev/null | tee -a "$log"
status=${PIPESTATUS[0]}
say "app_sequence_test with ftpPX_test.exe under Wine: exit code $status, $(( $(date +%s) - started )) s"

# Wine's own default comes back.
wine reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d '%USERPROFILE%\Temp' /f >>"$log" 2>&1 </dev/null
restart_wineserver
exit "$status"
