# shellcheck shell=bash
# A whole FTP site for ftpPX on loopback, as the demos and the whole-run
# tests use it: the installer and the mirror list naming it, an anonymous
# pyftpdlib server (Debian's python3-pyftpdlib) serving them, and ftpPX
# built for that site (its hosts, port and the installer's digest).
. "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wait.sh"

# make_site <folder> <installer> <host> <remote name>: the server's root:
# the installer under its remote name and dlListgen.txt naming it on
# <host>, readable by everyone. Sets $site_digest, the installer's SHA-256.
make_site() {
  local root=$1 installer=$2 host=$3 name=$4
  mkdir -p "$root"
  cp "$installer" "$root/$name"
  printf '%s %s\r\n' "$host" "$name" >"$root/dlListgen.txt"
  chmod -R a+rX "$root"
  site_digest=$(sha256sum "$installer" | cut -d' ' -f1)
}

# serve_site <folder> <address> <port> <log>: serves the folder read-only
# to anonymous users; sets $site_server (the server's process) and answers
# once it listens, false when it does not (see the log then).
serve_site() {
  /usr/bin/python3 -m pyftpdlib -i "$2" -p "$3" -d "$1" >>"$4" 2>&1 &
  site_server=$!
  wait_listening "$2" "$3" "$site_server"
}

# stop_site: ends the server of serve_site, if any.
stop_site() {
  if [ -n "${site_server:-}" ]; then
    kill "$site_server" 2>/dev/null || true
    wait "$site_server" 2>/dev/null || true
    site_server=
  fi
}

# build_for_site <linux|windows> <build folder> <primary> <fallback> <port>
# <digest> <targets...>: configures ftpPX for the site (no tests, no
# benchmarks) and builds the targets named. FTPPX_SITE_SETTING, when set,
# is one more cmake argument (a -D setting).
build_for_site() {
  local kind=$1 build=$2 primary=$3 fallback=$4 port=$5 digest=$6 top
  shift 6
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local settings=(-G Ninja -DFTPPX_TESTS=OFF -DFTPPX_BENCH=OFF -DFTPPX_PRIMARY_HOST="$primary"
    -DFTPPX_FALLBACK_HOST="$fallback" -DFTPPX_FTP_PORT="$port" -DFTPPX_INSTALLER_SHA256="$digest"
    ${FTPPX_SITE_SETTING:+"$FTPPX_SITE_SETTING"})
  if [ "$kind" = windows ]; then
    settings+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release)
  else
    settings+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  fi
  cmake -S "$top" -B "$build" "${settings[@]}" >/dev/null && cmake --build "$build" --target "$@"
}
