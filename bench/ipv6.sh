#!/usr/bin/env bash
# ipv6.sh - ftpPX and curl over IPv6, side by side in one run, inside a
# private network namespace (tests/support/scripts/ipv6_net_run.sh: fd00::
# addresses of its own, a drop rule for every SYN to fd00::dead, and a name
# server of its own answering A and AAAA):
#   first byte : a small file from v6dead.ftppx.test (fd00::dead, whose SYNs
#                are dropped, and 127.0.0.2) against v4only.ftppx.test
#                (127.0.0.2 alone); the extra time is what the silent IPv6
#                address costs (goal for ftpPX: at most 300 ms more)
#   rate       : a large file from vsftpd on fd00::2 against 127.0.0.2
#                (goal for ftpPX: no loss against IPv4)
# Time to the first byte: ftpPX from its --log, the line "trying HOST" to the
# server's "150" reply to RETR (the data starts); curl its time_starttransfer
# (the lookup included, as in ftpPX's span). Rate: ftpPX from "150" to
# "226" in its log; curl its speed_download. Both write the file to disk.
# Prints one markdown table of medians over RUNS runs, the rows interleaved.
#
# Usage: bench/ipv6.sh [> results.md]        (as root: namespaces, vsftpd)
# Knobs: RUNS=5 PORT=2141 PASV_MIN=30140 PASV_MAX=30159 SIZE_MIB=512 BUILD=<dir>
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-5}
PORT=${PORT:-2141}
PASV_MIN=${PASV_MIN:-30140}
PASV_MAX=${PASV_MAX:-30159}
SIZE_MIB=${SIZE_MIB:-512}
BUILD=${BUILD:-$top/build-bench-ipv6}
V4=127.0.0.2
V6=fd00::2

log() { printf '[ipv6-bench %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

# The files are the same bytes every run, so that the digests built into
# ftpPX stay the same and a second run builds nothing.
make_files() {  # ROOT
  { printf '#!/bin/sh\nexit 0\n'; head -c 65536 /dev/zero; } >"$1/small.exe"
  { printf '#!/bin/sh\nexit 0\n'; head -c "$((SIZE_MIB << 20))" /dev/zero |
      openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 -nosalt; } >"$1/big.exe"
  chmod 644 "$1"/*.exe
}

if [[ -z ${FTPPX_IPV6_NET:-} ]]; then
  # Outside: the files, the build, then this script once more inside the
  # namespace.
  [[ $(id -u) -eq 0 ]] || die "run as root (namespaces, nftables and vsftpd need it)"
  for tool in /usr/sbin/vsftpd curl openssl nft unshare cmake python3; do
    command -v "$tool" >/dev/null || die "missing $tool"
  done
  WORK=$(mktemp -d /tmp/ftppx-ipv6-bench.XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
  chmod 755 "$WORK"
  mkdir -p "$WORK/root" "$WORK/empty" "$WORK/tmp"
  chmod 755 "$WORK/root" "$WORK/empty"
  log "creating the files (64 KiB and ${SIZE_MIB} MiB)"
  make_files "$WORK/root"
  digests="$(openssl dgst -sha256 -r "$WORK/root/small.exe" | cut -d' ' -f1);$(openssl dgst -sha256 -r "$WORK/root/big.exe" | cut -d' ' -f1)"
  log "building ftpPX for the benchmark in $BUILD"
  cmake -S "$top" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFTPPX_TESTS=OFF -DFTPPX_BENCH=OFF \
    -DFTPPX_PRIMARY_HOST=$V4 -DFTPPX_FALLBACK_HOST=$V4 -DFTPPX_FTP_PORT="$PORT" \
    "-DFTPPX_INSTALLER_SHA256=$digests" >/dev/null
  cmake --build "$BUILD" --target ftpPX >/dev/null
  rc=0
  IPV6_BENCH_WORK=$WORK IPV6_BENCH_BIN=$BUILD/bin/ftpPX \
    "$top/tests/support/scripts/ipv6_net_run.sh" "$top/bench/ipv6.sh" || rc=$?
  [[ $rc -eq 77 ]] && die "the namespace could not be made"
  exit "$rc"
fi

# Inside the namespace.
WORK=$IPV6_BENCH_WORK
FTPPX=$IPV6_BENCH_BIN
. "$top/bench/lib/vsftpd.sh"
ROOT=$WORK/root; TMP=$WORK/tmp
SERVERS=()
cleanup() {
  set +e
  for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

common=(pasv_min_port=$PASV_MIN pasv_max_port=$PASV_MAX port_enable=NO max_clients=20
        idle_session_timeout=60 data_connection_timeout=60)
mkdir -p "$WORK/v4" "$WORK/v6"
start_vsftpd "$WORK/v4" "$ROOT" "$WORK/empty" "$V4" "$PORT" "${common[@]}" || die "vsftpd on $V4 did not start"
SERVERS+=("$VSFTPD_PID")
# The IPv6 server: the same settings, listening on fd00::2 alone.
sed -e 's/^listen=YES$/listen=NO/' -e 's/^listen_ipv6=NO$/listen_ipv6=YES/' \
    -e "s/^listen_address=.*/listen_address6=$V6/" -e '/^pasv_address=/d' \
    "$WORK/v4/vsftpd.conf" >"$WORK/v6/vsftpd.conf"
/usr/sbin/vsftpd "$WORK/v6/vsftpd.conf" >"$WORK/v6/vsftpd.log" 2>&1 &
SERVERS+=("$!")
wait_listening "[$V6]" "$PORT" "$!" || die "vsftpd on $V6 did not start: $(cat "$WORK/v6/vsftpd.log")"

RAW=$WORK/raw.txt; : >"$RAW"
record() { echo "$1|$2|$3|$4" >>"$RAW"; }  # client case value ok

# ftpPX: the mirror list names HOST for FILE; the log gives the spans.
run_ftppx() {  # case host file
  local kase=$1 host=$2 file=$3 size rc=0
  size=$(stat -c %s "$ROOT/$file")
  printf '%s %s\r\n' "$host" "$file" >"$ROOT/dlListgen.txt"
  rm -f "$WORK/ftppx.log"
  [[ $file == big.exe ]] && prefault "$TMP" "$SIZE_MIB"
  env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$TMP" "$FTPPX" --unattended --log "$WORK/ftppx.log" \
    >/dev/null 2>"$WORK/err.txt" || rc=$?
  local value
  value=$(python3 - "$WORK/ftppx.log" "$kase" "$size" <<'PY'
import datetime, re, sys
path, kase, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
stamp = re.compile(r"(\d{4}-\d\d-\d\d)[T ](\d\d:\d\d:\d\d\.\d{3})")
def when(line):
    m = stamp.search(line)
    return datetime.datetime.fromisoformat(m.group(1) + " " + m.group(2)).timestamp() if m else None
start = data = done = None
for line in open(path, encoding="utf-8", errors="replace"):
    if start is None and re.search(r"trying \S+ for ", line): start = when(line)
    elif start is not None and data is None and re.search(r"\b150[ -]", line): data = when(line)
    elif data is not None and re.search(r"\b226[ -]", line): done = when(line); break
if kase.startswith("first byte"):
    print(f"{(data - start) * 1000:.0f}" if start and data else "")
else:
    print(f"{size / 1048576 / (done - data):.0f}" if data and done and done > data else "")
PY
)
  [[ $rc -ne 0 || -z $value ]] && log "WARN ftpPX $kase: exit $rc, $(tail -n2 "$WORK/err.txt" | tr '\n' ' ')"
  record ftpPX "$kase" "${value:-0}" "$([[ $rc -eq 0 && -n $value ]] && echo 1 || echo 0)"
}

run_curl() {  # case url file
  local kase=$1 url=$2 file=$3 rc=0 out
  [[ $file == big.exe ]] && prefault "$TMP" "$SIZE_MIB"
  out=$(curl -s -S --connect-timeout 10 -o "$TMP/curl.out" -w '%{time_starttransfer} %{speed_download}' "$url" 2>"$WORK/err.txt") || rc=$?
  rm -f "$TMP/curl.out"
  local ttfb=${out% *} speed=${out#* } value
  if [[ $kase == first* ]]; then value=$(awk -v t="$ttfb" 'BEGIN { printf "%.0f", t * 1000 }')
  else value=$(awk -v s="$speed" 'BEGIN { printf "%.0f", s / 1048576 }'); fi
  [[ $rc -ne 0 ]] && log "WARN curl $kase: exit $rc, $(tail -n2 "$WORK/err.txt" | tr '\n' ' ')"
  record curl "$kase" "$value" "$([[ $rc -eq 0 ]] && echo 1 || echo 0)"
}

log "runs: $RUNS of each row, interleaved (rate: ${SIZE_MIB} MiB)"
for ((r = 1; r <= RUNS; r++)); do
  run_ftppx "first byte, IPv4-only host (ms)" v4only.ftppx.test small.exe
  run_ftppx "first byte, IPv6 drops SYNs (ms)" v6dead.ftppx.test small.exe
  run_curl "first byte, IPv4-only host (ms)" "ftp://v4only.ftppx.test:$PORT/small.exe" small.exe
  run_curl "first byte, IPv6 drops SYNs (ms)" "ftp://v6dead.ftppx.test:$PORT/small.exe" small.exe
  run_ftppx "rate, IPv4 $V4 (MiB/s)" "$V4" big.exe
  run_ftppx "rate, IPv6 $V6 (MiB/s)" "$V6" big.exe
  run_curl "rate, IPv4 $V4 (MiB/s)" "ftp://$V4:$PORT/big.exe" big.exe
  run_curl "rate, IPv6 $V6 (MiB/s)" "ftp://[$V6]:$PORT/big.exe" big.exe
  log "run $r done"
done

python3 - "$RAW" <<'PY'
import statistics as st, sys
rows, order = {}, []
for line in open(sys.argv[1]):
    client, kase, value, ok = line.rstrip("\n").split("|")
    key = (client, kase)
    if key not in rows: order.append(key); rows[key] = []
    rows[key].append((float(value), ok == "1"))
print("## IPv6: first byte past a silent IPv6 address, and the rate over IPv6 (one namespace, one run)\n")
print("| client | case | median | min-max | ok/runs |")
print("|---|---|---|---|---|")
med = {}
for key in order:
    good = [v for v, ok in rows[key] if ok]
    if not good:
        print(f"| {key[0]} | {key[1]} | failed | | 0/{len(rows[key])} |"); continue
    med[key] = st.median(good)
    print(f"| {key[0]} | {key[1]} | {med[key]:.0f} | {min(good):.0f}-{max(good):.0f} | {len(good)}/{len(rows[key])} |")
print()
for client in ("ftpPX", "curl"):
    v4 = med.get((client, "first byte, IPv4-only host (ms)")); v6 = med.get((client, "first byte, IPv6 drops SYNs (ms)"))
    if v4 is not None and v6 is not None:
        print(f"- {client}: the silent IPv6 address costs {v6 - v4:.0f} ms more to the first byte (goal for ftpPX: at most 300)")
    r4 = [v for k, v in med.items() if k[0] == client and k[1].startswith("rate, IPv4")]
    r6 = [v for k, v in med.items() if k[0] == client and k[1].startswith("rate, IPv6")]
    if r4 and r6:
        print(f"- {client}: IPv6 rate = {r6[0] / r4[0] * 100:.0f} % of IPv4 (goal for ftpPX: no loss)")
PY
log "done"
