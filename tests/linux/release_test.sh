#!/usr/bin/env bash
# The Linux release as a publisher makes it (docs/publishing-linux.md):
# - a plain configure builds no tests and no benchmarks;
# - cmake --install puts the program in bin/, its window module in
#   lib/ftpPX/ and the menu entry in share/applications/, nothing else;
# - the installed program answers --version and, on a display, finds its
#   module there and shows its window (no "no window" line);
# - the .deb of cpack holds the same files under /usr; as root it is
#   installed, its program checked the same way, removed (dpkg -r: none of
#   its files or folders is left) and purged (dpkg -P: dpkg forgets it too;
#   until then dpkg keeps the ldconfig postrm that cpack writes for a
#   package with a shared object under /usr/lib).
# The release is built for loopback (a closed port): its window shows the
# failed connection, no traffic leaves the machine.
# Usage: tests/linux/release_test.sh [build folder] [artifacts folder]
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$top/build-linux-release}")
artifacts=$(realpath -m "${2:-$top/artifacts/linux}")
. "$top/scripts/lib/wait.sh"
mkdir -p "$artifacts"
log=$artifacts/release_test.log
: >"$log"
work=$(mktemp -d /tmp/ftppx-linux-release-XXXXXX)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0
say() { echo "$*" | tee -a "$log"; }
fail() { say "FAIL: $*"; status=1; }

# A port on loopback where nothing listens: the run's connection is refused
# at once and its failure message waits in the window.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
digest=$(printf 'ftpPX release test' | sha256sum | cut -d' ' -f1)
version=2.3.4.5

say "== a plain configure and build in $build"
if ! cmake --fresh -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFTPPX_PRIMARY_HOST=127.0.0.1 \
    -DFTPPX_FALLBACK_HOST=127.0.0.1 -DFTPPX_FTP_PORT="$port" -DFTPPX_INSTALLER_SHA256="$digest" \
    -DFTPPX_VERSION=$version >>"$log" 2>&1 || ! cmake --build "$build" -j 2 >>"$log" 2>&1; then
  fail "the release does not configure or build (see $log)"
  exit 1
fi
for option in FTPPX_TESTS FTPPX_BENCH; do
  grep -qx "$option:BOOL=OFF" "$build/CMakeCache.txt" || fail "a plain configure has $option on"
done
[ -e "$build/bin/ftpPX_test" ] && fail "a plain configure built the test program"

# files_under <folder>: the files and links below it, one relative path a line.
files_under() { (cd "$1" && find . ! -type d | sed 's|^\./||' | sort); }

expected=$(printf '%s\n' bin/ftpPX lib/ftpPX/ftpPX_gtk3.so share/applications/ftpPX.desktop)

# start_display: an Xvfb display of this test's own, in $display.
start_display() {
  [ -n "$xvfb" ] && return 0
  Xvfb -displayfd 5 -noreset -nolisten tcp -screen 0 1024x768x24 5>"$work/display" 2>>"$log" &
  xvfb=$!
  wait_until 10 grep -q . "$work/display" || { fail "Xvfb did not start"; return 1; }
  display=:$(head -n1 "$work/display")
}
# window_check <program> <what>: on that display the program shows its
# window "Paginex Download" (the module was found) and writes no "no
# window" line; the program is ended then. Bounded: the window, or the
# program's end, within 60 s.
window_check() {
  local program=$1 what=$2 run=$work/run.$RANDOM pid found=0
  start_display || return 1
  DISPLAY=$display TMPDIR=$work "$program" >"$run.out" 2>"$run.err" &
  pid=$!
  shown_or_ended() {
    DISPLAY=$display xdotool search --name '^Paginex Download$' >/dev/null 2>&1 && { found=1; return 0; }
    ! kill -0 "$pid" 2>/dev/null
  }
  wait_until 60 shown_or_ended
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  cat "$run.err" >>"$log"
  if grep -q "no window" "$run.err"; then
    fail "$what: the program did not load its window module: $(grep "no window" "$run.err")"
  elif [ "$found" != 1 ]; then
    fail "$what: no window \"Paginex Download\" within 60 s"
  else
    say "ok: $what shows its window"
  fi
}

# entry_check <desktop file> <program> <what>: the entry validates and
# starts the program by its path.
entry_check() {
  desktop-file-validate "$1" >>"$log" 2>&1 || fail "$3 does not validate (see $log)"
  grep -qxF "Exec=\"$2\"" "$1" || fail "$3 starts $(grep '^Exec=' "$1"), not \"$2\""
}

# version_check <program> <what>
version_check() {
  local out
  if out=$("$1" --version 2>&1) && grep -qF "$version" <<<"$out"; then
    say "ok: $2 --version: $out"
  else
    fail "$2 --version answered \"$out\""
  fi
}

say "== cmake --install"
prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >>"$log" 2>&1; then
  [ "$(files_under "$prefix")" = "$expected" ] ||
    fail "cmake --install put $(files_under "$prefix" | tr '\n' ' ')instead of $(tr '\n' ' ' <<<"$expected")"
  entry_check "$prefix/share/applications/ftpPX.desktop" "$prefix/bin/ftpPX" "the installed menu entry"
  version_check "$prefix/bin/ftpPX" "the installed program"
  window_check "$prefix/bin/ftpPX" "the installed program"
else
  fail "cmake --install (see $log)"
fi

say "== the .deb"
if ! (cd "$build" && cpack -G DEB) >>"$log" 2>&1; then
  fail "cpack cannot build the .deb (see $log)"
  exit 1
fi
deb=$build/ftppx_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { fail "cpack left no $(basename "$deb") in $build"; exit 1; }
cp "$deb" "$artifacts/"
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | sort)
[ "$contents" = "$expected" ] || fail "the .deb holds $(tr '\n' ' ' <<<"$contents")"
dpkg-deb --field "$deb" Depends | grep -q libgtk-3 || fail "the .deb does not depend on GTK 3"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/ftpPX.desktop >"$work/packaged.desktop"
entry_check "$work/packaged.desktop" /usr/bin/ftpPX "the packaged menu entry"
if [ "$(id -u)" != 0 ]; then
  say "note: not root: the .deb is not installed"
  exit $status
fi
if dpkg-query -W ftppx >/dev/null 2>&1; then
  fail "dpkg knows a package ftppx already: not touching it"
  exit 1
fi
if dpkg -i "$deb" >>"$log" 2>&1; then
  version_check /usr/bin/ftpPX "the packaged program"
  window_check /usr/bin/ftpPX "the packaged program"
  dpkg -r ftppx >>"$log" 2>&1 || fail "dpkg -r ftppx"
else
  fail "dpkg -i $deb (see $log)"
  dpkg -r ftppx >>"$log" 2>&1
fi
for file in $expected; do
  [ -e "/usr/$file" ] && fail "/usr/$file is left after dpkg -r"
done
[ -e /usr/lib/ftpPX ] && fail "/usr/lib/ftpPX is left after dpkg -r"
dpkg-query -W -f='${Status}' ftppx 2>/dev/null | grep -q ' installed' && fail "ftppx is still installed"
dpkg -P ftppx >>"$log" 2>&1 || fail "dpkg -P ftppx"
dpkg-query -W ftppx >/dev/null 2>&1 && fail "dpkg still knows ftppx after dpkg -P"
[ $status = 0 ] && say "ok: the .deb installs and removes cleanly"
exit $status
