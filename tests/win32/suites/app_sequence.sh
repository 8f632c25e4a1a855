#!/usr/bin/env bash
# The program's sequence and its unattended runs with the Windows test
# build: the Linux tests app_sequence_test, app_unattended_test,
# app_fall_through_test and app_deploy_test run ftpPX_test.exe under Wine, against the scripted
# FTP server in the test process, and read its standard error (/quiet). The
# process, and read its standard error (/quiet). The cases that rest on
# Linux-only things skip themselves with their reason.
# Runs inside the private network namespace of tests/win32/run, with Wine's
# session up.
# Usage: app_sequence.sh <Windows build folder> <Linux build folder> <artifact folder>
set -uo pipefail
dir=$1
linux=$2
artifacts=$3
. "$(dirname "$0")/lib.sh"
test_log "$artifacts" app_sequence

tests="app_sequence_test app_unattended_test app_fall_through_test app_deploy_test app_language_run_test"
for name in $tests; do
  if [ ! -x "$linux/bin/$name" ]; then
    say "FAIL: $name is not built in $linux (the Linux build): the program's runs under Wine did not run"
    exit 1
  fi
done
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

status=0
for name in $tests; do
  started=$(date +%s)
  FTPPX_TEST_PROGRAM="$dir/bin/ftpPX_test.exe" FTPPX_TEST_WRAPPER=wine FTPPX_NETNS=1 \
    "$linux/bin/$name" --gtest_color=no 2>&1 </dev/null | tee -a "$log"
  code=${PIPESTATUS[0]}
  say "$name with ftpPX_test.exe under Wine: exit code $code, $(( $(date +%s) - started )) s"
  [ "$code" = 0 ] || status=1
done

# Wine's own default comes back.
wine reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d '%USERPROFILE%\Temp' /f >>"$log" 2>&1 </dev/null
restart_wineserver
exit "$status"
