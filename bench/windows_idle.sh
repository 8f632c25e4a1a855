#!/usr/bin/env bash
# CPU that ftpPX.exe uses under Wine while a mirror delays every reply by
# 1.5 s, each reply split in two (its first bytes at once, the rest after
# the delay), so that the program waits both for nothing and for the end of
# a line it has begun. The figure is the CPU time of ftpPX.exe (and, apart,
# of the wineserver) over the run's wall time. Run as root after
# scripts/build-windows: bench/windows_idle.sh [build folder]
# FTPPX_REPLY_DELAY=0 gives the cost of the same run without waits (start-up
# and dialogue), to set against it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:-$top/build-win}" && pwd)
. "$top/scripts/lib/wine.sh"
wine_prefix_init
hosts=$(mktemp /tmp/ftppx-hosts-XXXXXX)
printf '127.0.0.1 localhost\n127.0.0.2 ftp.paginex.example\n127.0.0.3 ftp2.paginex.example\n' >"$hosts"
chmod 644 "$hosts"
unshare -n -m bash -c '
  set -uo pipefail
  top=$1 dir=$2 hosts=$3
  ip link set lo up
  ip addr add 127.0.0.2/8 dev lo 2>/dev/null || true
  mount --bind "$hosts" /etc/hosts
  . "$top/scripts/lib/wine.sh"
  measure() {
    python3 - <<"PY" &
import socket, threading, time
import os
DELAY = float(os.environ.get("FTPPX_REPLY_DELAY", "1.5"))
REPLIES = {"USER": "331 Password please.", "PASS": "230 Logged in.", "TYPE": "200 Type set.",
           "QUIT": "221 Bye."}
def reply(conn, text):
    data = (text + "\r\n").encode()
    conn.sendall(data[:3])
    time.sleep(DELAY)
    conn.sendall(data[3:])
def session(conn):
    with conn:
        reply(conn, "220 Slow server ready.")
        buffer = b""
        while True:
            chunk = conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                word = line.decode(errors="replace").split(" ")[0].upper()
                reply(conn, REPLIES.get(word, "502 Not implemented."))
                if word == "QUIT":
                    return
def serve(address):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, 21))
    s.listen(5)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=session, args=(conn,), daemon=True).start()
for address in ("127.0.0.2", "127.0.0.3"):
    threading.Thread(target=serve, args=(address,), daemon=True).start()
time.sleep(600)
PY
    local server=$! ticks start end pid cpu server_cpu
    sleep 0.5
    ticks=$(getconf CLK_TCK)
    cpu_of() { awk "{print \$14 + \$15}" "/proc/$1/stat" 2>/dev/null || echo 0; }
    local wineserver_pid
    wineserver_pid=$(pgrep -n wineserver || true)
    local ws_before
    ws_before=$(cpu_of "$wineserver_pid")
    start=$(date +%s.%N)
    wine "$dir/bin/ftpPX.exe" /quiet >"${TMPDIR:-/tmp}/ftppx-idle.out" 2>&1 </dev/null &
    local wine_pid=$! last=0 settled="" settled_at=""
    # The Windows process is the one whose command line names ftpPX.exe.
    # Its CPU is also read once start-up is over (3 s in), so that the
    # figure of the waits alone can be given.
    while kill -0 "$wine_pid" 2>/dev/null; do
      pid=$(pgrep -f "ftpPX.exe /quiet" | head -1 || true)
      [ -n "$pid" ] && last=$(cpu_of "$pid")
      if [ -z "$settled" ] && [ -n "$pid" ] && awk -v s="$start" -v n="$(date +%s.%N)" "BEGIN { exit !(n - s >= 3) }"; then
        settled=$last
        settled_at=$(date +%s.%N)
      fi
      sleep 0.2
    done
    end=$(date +%s.%N)
    if [ -n "$settled" ]; then
      awk -v t="$ticks" -v c0="$settled" -v c1="$last" -v s="$settled_at" -v e="$end" "BEGIN {
        printf \"after start-up: %.1f s; ftpPX.exe CPU %.2f s = %.2f%% of a core\n\", e - s, (c1 - c0) / t, 100 * (c1 - c0) / t / (e - s)
      }"
    fi
    local ws_after
    ws_after=$(cpu_of "$wineserver_pid")
    kill "$server" 2>/dev/null || true
    awk -v t="$ticks" -v c="$last" -v w0="$ws_before" -v w1="$ws_after" -v s="$start" -v e="$end" "BEGIN {
      wall = e - s
      printf \"wall %.1f s; ftpPX.exe CPU %.2f s = %.2f%% of a core; wineserver CPU %.2f s = %.2f%%\n\",
             wall, c / t, 100 * c / t / wall, (w1 - w0) / t, 100 * (w1 - w0) / t / wall
    }"
    echo "program output:"; sed "s/^/  /" "${TMPDIR:-/tmp}/ftppx-idle.out"
  }
  wine_session measure
' _ "$top" "$dir" "$hosts"
rm -f "$hosts"
