#!/usr/bin/env bash
# scripts/demo --windows: the demo with ftpPX.exe under Wine. Builds the
# Windows program for a local setting (every host 127.0.0.1, port 2121, the
# digest of the demo installer, a small Windows program of this build),
# serves the mirror list and the installer with pyftpdlib on loopback, runs
# ftpPX.exe (its window on the display when there is one, under Xvfb
# otherwise) and reports what happened. Leaves nothing running.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
. scripts/lib/deps.sh
. scripts/lib/site.sh
# A prefix of its own: the tests' wineserver may be running in their private
# network namespace, where this demo's server could not be reached.
export FTPPX_WINEPREFIX=${FTPPX_WINEPREFIX:-/tmp/ftppx-wine-demo-$(id -u)}
. scripts/lib/wine.sh
install_windows_dependencies || { echo "demo: install the packages above first" >&2; exit 1; }

port=${FTPPX_DEMO_PORT:-2121}
tools=$top/build-win
build=$top/build-demo-win
work=$(mktemp -d "${TMPDIR:-/tmp}/ftppx-demo.XXXXXX")
cleanup() {
  stop_site
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "== building the demo installer (a Windows program) in $tools"
cmake -S . -B "$tools" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DFTPPX_TESTS=ON >/dev/null
cmake --build "$tools" --target app_installer >/dev/null
chmod 755 "$work"
make_site "$work/root" "$tools/bin/app_installer.exe" 127.0.0.1 px_demo.exe

echo "== building ftpPX.exe for the demo in $build"
build_for_site windows "$build" 127.0.0.1 127.0.0.1 "$port" "$site_digest" ftpPX >/dev/null

echo "== FTP server (pyftpdlib) on 127.0.0.1:$port"
serve_site "$work/root" 127.0.0.1 "$port" "$work/server.log" ||
  { cat "$work/server.log" >&2; echo "demo: the FTP server did not start (port $port in use?)" >&2; exit 1; }

echo "== running ftpPX.exe under Wine"
wine_prefix_init
marker="$work/installer.log"
run_demo() {
  APP_INSTALLER_LOG="Z:${marker//\//\\}" wine "$build/bin/ftpPX.exe" >"$work/ftpPX.out" 2>&1 </dev/null
}
started=$(date +%s)
if [ -n "${DISPLAY:-}" ]; then
  wine_env
  run_demo && code=0 || code=$?
else
  wine_session run_demo && code=0 || code=$?
fi
echo "== report"
echo "ftpPX.exe ended with exit code $code after $(( $(date +%s) - started )) s"
if [ -s "$marker" ]; then
  echo "the installer ran: $(cat "$marker")"
else
  echo "the installer did not run"
fi
grep -q 'RETR .*dlListgen.txt' "$work/server.log" && echo "the mirror list was fetched" || true
grep -q 'RETR .*px_demo.exe' "$work/server.log" && echo "the installer was fetched" || true
if [ -s "$work/ftpPX.out" ]; then echo "ftpPX.exe wrote:"; sed 's/^/  /' "$work/ftpPX.out"; fi
[ "$code" = 0 ] && [ -s "$marker" ]
