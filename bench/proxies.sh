#!/usr/bin/env bash
# Download speed through proxies on loopback, in one run: TKXFTP
# (bench/ftp_download) beside curl through the same proxy, for Dante
# (socks5h), Squid (CONNECT, with CONNECT allowed to the FTP ports) and
# tinyproxy (CONNECT), with the direct download of each as the reference.
# A private vsftpd serves one random file; the proxies run with configs of
# their own in a temp dir. Prints one markdown table of median MiB/s and
# each client's speed as a share of curl's through the same route. Leaves
# nothing running.
#
# Usage: bench/proxies.sh          (as root: vsftpd and the proxies need it)
# Knobs: RUNS=3 SIZE_MIB=256 FTP_DOWNLOAD_BIN=<path to ftp_download>
set -euo pipefail
export LC_ALL=C

RUNS=${RUNS:-3}
SIZE_MIB=${SIZE_MIB:-256}
HOST=127.0.0.1
PY=/usr/bin/python3
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib/vsftpd.sh"

log() { printf '[proxies %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

for tool in /usr/sbin/vsftpd /usr/sbin/danted /usr/sbin/squid /usr/bin/tinyproxy curl "$PY"; do
  command -v "$tool" >/dev/null 2>&1 || die "missing $tool (Debian packages: vsftpd dante-server squid tinyproxy curl)"
done
[[ $(id -u) -eq 0 ]] || die "run as root (vsftpd and the proxies need it)"

BIN=${FTP_DOWNLOAD_BIN:-}
if [[ -z $BIN ]]; then
  log "building bench/ftp_download (Release) in build-ftp-download"
  cmake -S "$top" -B "$top/build-ftp-download" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFTPPX_TESTS=OFF -DFTPPX_BENCH=ON >/dev/null
  cmake --build "$top/build-ftp-download" --target ftp_download >/dev/null
  BIN=$top/build-ftp-download/bin/ftp_download
fi
[[ -x $BIN ]] || die "no ftp_download binary at $BIN"

WORK=$(mktemp -d /tmp/ftppx-proxies-bench.XXXXXX)
chmod 777 "$WORK"
ROOT=$WORK/root EMPTY=$WORK/empty DL=$WORK/dl RAW=$WORK/raw.txt
mkdir -p "$ROOT" "$EMPTY" "$DL"
chmod 755 "$ROOT" "$EMPTY"
: >"$RAW"
PIDS=()
cleanup() {
  set +e
  local p
  for p in "${PIDS[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() { "$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

SIZE=$((SIZE_MIB << 20))
log "creating a ${SIZE_MIB} MiB random file"
head -c "$SIZE" /dev/urandom >"$ROOT/big.bin"
chmod 644 "$ROOT/big.bin"

PORT=$(free_port)
start_vsftpd "$WORK" "$ROOT" "$EMPTY" "$HOST" "$PORT" pasv_min_port=0 pasv_max_port=0 \
  idle_session_timeout=120 data_connection_timeout=120 || die "vsftpd did not start"
PIDS+=("$VSFTPD_PID")

# start PROGRAM ARGS...: in a process group of its own, so that it goes whole.
start() { setsid "$@" >>"$WORK/proxies.log" 2>&1 & PIDS+=("$!"); }

DANTE=$(free_port)
cat >"$WORK/danted.conf" <<CONF
logoutput: $WORK/danted.log
internal: 127.0.0.1 port = $DANTE
external: 127.0.0.1
socksmethod: none
clientmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }
CONF
start /usr/sbin/danted -f "$WORK/danted.conf" -p "$WORK/danted.pid" -N 1

SQUID=$(free_port)
cat >"$WORK/squid.conf" <<CONF
http_port 127.0.0.1:$SQUID
pid_filename $WORK/squid.pid
cache_log $WORK/squid.log
access_log none
cache deny all
coredump_dir $WORK
shutdown_lifetime 0 seconds
pinger_enable off
acl SSL_ports port 443 21 1025-65535
acl CONNECT method CONNECT
http_access deny CONNECT !SSL_ports
http_access allow localhost
http_access deny all
CONF
start /usr/sbin/squid -N -f "$WORK/squid.conf"

TINY=$(free_port)
cat >"$WORK/tinyproxy.conf" <<CONF
Port $TINY
Listen 127.0.0.1
Timeout 120
LogFile "$WORK/tinyproxy.log"
MaxClients 20
Allow 127.0.0.1
User nobody
Group nogroup
CONF
start /usr/bin/tinyproxy -d -c "$WORK/tinyproxy.conf"

for p in "$DANTE" "$SQUID" "$TINY"; do
  wait_until 30 is_listening "$HOST" "$p" || die "a proxy did not start on $p; see $WORK/proxies.log"
done

# route: direct, dante, squid, tinyproxy; client: ftppx, curl.
command_for() { # client route out
  local proxy=""
  case $2 in
    dante) proxy=socks5h://$HOST:$DANTE ;;
    squid) proxy=http://$HOST:$SQUID ;;
    tinyproxy) proxy=http://$HOST:$TINY ;;
  esac
  case $1 in
    ftppx) echo "env FTP_DOWNLOAD_PROXY=$proxy $BIN $HOST $PORT big.bin $3" ;;
    curl)
      if [[ -z $proxy ]]; then echo "curl -s -o $3 ftp://$HOST:$PORT/big.bin"
      elif [[ $proxy == http://* ]]; then echo "curl -s --proxytunnel -x $proxy -o $3 ftp://$HOST:$PORT/big.bin"
      else echo "curl -s -x $proxy -o $3 ftp://$HOST:$PORT/big.bin"; fi ;;
  esac
}

ROUTES="direct dante squid tinyproxy"
log "1 verified warm-up + $RUNS measured runs of ftppx and curl over: $ROUTES"
for ((r = 0; r <= RUNS; r++)); do
  for route in $ROUTES; do
    for client in ftppx curl; do
      out=$DL/out.bin
      rm -f "$out"
      prefault "$DL" "$SIZE_MIB"
      read -r -a cmd <<<"$(command_for "$client" "$route" "$out")"
      rc=0
      t0=$(date +%s%N)
      timeout -k 2 300 "${cmd[@]}" >/dev/null 2>>"$WORK/clients.log" || rc=$?
      t1=$(date +%s%N)
      ok=1
      [[ $rc -eq 0 && $(stat -c %s "$out" 2>/dev/null || echo 0) -eq $SIZE ]] || { ok=0; log "WARN $client via $route: rc=$rc"; }
      if [[ $r == 0 && $ok == 1 ]] && ! cmp -s "$out" "$ROOT/big.bin"; then ok=0; log "WARN $client via $route: content differs"; fi
      echo "$client|$route|$((t1 - t0))|$ok|$((r > 0))" >>"$RAW"
      rm -f "$out"
    done
  done
  log "run $r done"
done

"$PY" - "$RAW" "$SIZE" "$SIZE_MIB" "$RUNS" <<'PYEOF'
import statistics as st, sys
raw, size, size_mib, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rows = {}
for line in open(raw):
    client, route, ns, ok, counted = line.strip().split("|")
    if counted == "1": rows.setdefault((client, route), []).append((int(ns), ok == "1"))
def speed(key):
    good = [r[0] for r in rows.get(key, []) if r[1]]
    return size / 1048576 / st.median(g / 1e9 for g in good) if good else None
print(f"## FTP download through proxies, {size_mib} MiB, loopback vsftpd, passive, {runs} runs each\n")
print("| route | ftpPX MiB/s | curl MiB/s | ftpPX / curl | ftpPX / its direct |")
print("|---|---|---|---|---|")
direct = speed(("ftppx", "direct"))
names = {"direct": "direct (reference)", "dante": "Dante, socks5h", "squid": "Squid, CONNECT", "tinyproxy": "tinyproxy, CONNECT"}
for route in ["direct", "dante", "squid", "tinyproxy"]:
    a, b = speed(("ftppx", route)), speed(("curl", route))
    fmt = lambda v: f"{v:,.0f}" if v else "failed"
    ratio = f"{a / b:.2f}" if a and b else "-"
    share = f"{a / direct:.2f}" if a and direct else "-"
    print(f"| {names[route]} | {fmt(a)} | {fmt(b)} | {ratio} | {share} |")
PYEOF
log "done"
