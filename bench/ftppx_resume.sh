#!/usr/bin/env bash
# ftppx_resume.sh - a broken download resumed: the whole job of ftpPX
# (mirror list, 1 GiB installer, digest check, start, wait, delete) from a
# private vsftpd on loopback, once unbroken and once with the installer's
# data connection cut at 50 % (the server's end destroyed with ss -K once
# the file holds half the size); beside lftp fetching the same installer,
# unbroken and cut at the same point, resuming with its own "get -c" in the
# same session (net:max-retries 1, so that the cut fails the first get).
# Prints one markdown table: median wall seconds, the bytes the server sent
# in all (vsftpd's transfer log, the mirror list included), and each cut
# row's wall time against its own unbroken row.
#
# Usage: . scripts/lib/netns.sh; in_private_netns bench/ftppx_resume.sh [> results.md]
#        (as root: vsftpd and ss -K need it; the private namespace keeps the
#        cut and the byte counts to this benchmark's own connections)
# Knobs: RUNS=3 PORT=2131 PASV_MIN=30100 PASV_MAX=30119 SIZE_MIB=1024 BUILD=<dir>
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib/vsftpd.sh"
RUNS=${RUNS:-3}
PORT=${PORT:-2131}
PASV_MIN=${PASV_MIN:-30100}
PASV_MAX=${PASV_MAX:-30119}
SIZE_MIB=${SIZE_MIB:-1024}
BUILD=${BUILD:-$top/build-bench}
HOST=127.0.0.1
TIME=/usr/bin/time

log() { printf '[ftppx-resume %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }
[[ $(id -u) -eq 0 ]] || die "run as root (vsftpd and ss -K need it)"
for tool in /usr/sbin/vsftpd lftp ss "$TIME" cmake; do command -v "$tool" >/dev/null || die "missing $tool"; done

WORK=$(mktemp -d /tmp/ftppx-resume.XXXXXX)
chmod 755 "$WORK"
ROOT=$WORK/root; EMPTY=$WORK/empty; DL=$WORK/dl; TMP=$WORK/tmp
mkdir -p "$ROOT" "$EMPTY" "$DL" "$TMP"; chmod 755 "$ROOT" "$EMPTY"
SERVER=
cleanup() {
  set +e
  [[ -n $SERVER ]] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log "creating the ${SIZE_MIB} MiB installer"
{ printf '#!/bin/sh\n: > "$FTPPX_JOB_MARK"\nexit 0\n'; head -c "$((SIZE_MIB << 20))" /dev/urandom; } >"$ROOT/paginex.exe"
printf '%s paginex.exe\r\n' "$HOST" >"$ROOT/dlListgen.txt"
chmod 644 "$ROOT"/*
sync "$ROOT"/*; cat "$ROOT/paginex.exe" >/dev/null
SIZE=$(stat -c %s "$ROOT/paginex.exe")
DIGEST=$(sha256sum "$ROOT/paginex.exe" | cut -d' ' -f1)

log "building ftpPX for the benchmark in $BUILD"
cmake -S "$top" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFTPPX_TESTS=OFF -DFTPPX_BENCH=OFF \
  -DFTPPX_PRIMARY_HOST=$HOST -DFTPPX_FALLBACK_HOST=$HOST -DFTPPX_FTP_PORT="$PORT" -DFTPPX_INSTALLER_SHA256="$DIGEST" >/dev/null
cmake --build "$BUILD" --target ftpPX >/dev/null

XFERLOG=$WORK/xfer.log
start_vsftpd "$WORK" "$ROOT" "$EMPTY" "$HOST" "$PORT" pasv_min_port="$PASV_MIN" pasv_max_port="$PASV_MAX" \
  port_enable=NO max_clients=20 idle_session_timeout=60 data_connection_timeout=60 \
  xferlog_enable=YES xferlog_std_format=NO vsftpd_log_file="$XFERLOG" || die "vsftpd did not start"
SERVER=$VSFTPD_PID
touch "$XFERLOG"

# cutter FILE: once FILE holds half the installer, destroys the server's end
# of every data connection (the passive ports), which resets it.
cat >"$WORK/cutter.py" <<'PY'
import os, subprocess, sys, time
path, half, low, high, host = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
while True:
    try:
        if os.stat(path).st_size >= half:
            break
    except FileNotFoundError:
        pass
    time.sleep(0.0005)
subprocess.run(["ss", "-K", "src", host, "(", "sport", ">=", ":" + low, "and", "sport", "<=", ":" + high, ")"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(os.stat(path).st_size)
PY

LFTP_SET="set cmd:interactive false; set ftp:ssl-allow false; set ftp:passive-mode true; set ftp:prefer-epsv false; set net:max-retries 1; set net:reconnect-interval-base 0"
RAW=$WORK/raw.txt; : >"$RAW"
sessions_ended() { ! pgrep -P "$SERVER" >/dev/null; }
measure() {  # row cut(0/1) watched-file leftover -- command...
  local row=$1 cut=$2 watched=$3 leftover=$4; shift 5
  local rc=0 cutter='' cutAt=- t0 t1 before after
  rm -f "$WORK/mark" "$WORK/cut.txt"
  prefault "$DL" $(((SIZE + (1 << 20) - 1) >> 20))
  before=$(wc -l <"$XFERLOG")
  if [[ $cut == 1 ]]; then
    /usr/bin/python3 "$WORK/cutter.py" "$watched" $((SIZE / 2)) "$PASV_MIN" "$PASV_MAX" "$HOST" >"$WORK/cut.txt" &
    cutter=$!
  fi
  t0=$(date +%s%N)
  FTPPX_JOB_MARK="$WORK/mark" "$TIME" -f '%e %U %S %M' -o "$WORK/t.txt" "$@" >/dev/null 2>"$WORK/err.txt" || rc=$?
  t1=$(date +%s%N)
  if [[ -n $cutter ]]; then
    kill "$cutter" 2>/dev/null || true
    wait "$cutter" 2>/dev/null || true
    cutAt=$(cat "$WORK/cut.txt" 2>/dev/null || echo -)
    [[ -n $cutAt ]] || cutAt=-
  fi
  # vsftpd's session process writes its transfer lines, then ends.
  wait_until 10 sessions_ended || log "WARN $row: a vsftpd session still runs"
  after=$(wc -l <"$XFERLOG")
  local sent
  sent=$(tail -n +"$((before + 1))" "$XFERLOG" | head -n "$((after - before))" |
    sed -n 's/.* DOWNLOAD: .*, \([0-9]*\) bytes, .*/\1/p' | awk '{s += $1} END {print s + 0}')
  # Done: ftpPX ran the installer and removed it; lftp's file is the server's.
  local ok=1
  if [[ $rc -ne 0 ]]; then
    ok=0
  elif [[ $row == ftpPX* ]]; then
    [[ -e $WORK/mark && ! -e $leftover ]] || ok=0
  else
    cmp -s "$ROOT/paginex.exe" "$leftover" || ok=0
  fi
  [[ $ok == 1 ]] || log "WARN $row: rc=$rc $(tail -n3 "$WORK/err.txt" | tr '\n' ' ')"
  echo "$row|$((t1 - t0))|$sent|$cutAt|$ok" >>"$RAW"
  rm -f "$leftover"
}

PRIVATE=$TMP/ftpPX-$(id -u)/px_cab.exe
FTPPX=(env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$TMP" "$BUILD/bin/ftpPX")
LFTP_GET="open -u anonymous,anon@ ftp://$HOST:$PORT; get /paginex.exe -o $DL/px_cab.exe"
log "runs: $RUNS of each row, interleaved (${SIZE_MIB} MiB each)"
for ((r = 1; r <= RUNS; r++)); do
  measure "ftpPX job, unbroken" 0 "$PRIVATE" "$PRIVATE" -- "${FTPPX[@]}"
  measure "ftpPX job, cut at 50 %, resumed" 1 "$PRIVATE" "$PRIVATE" -- "${FTPPX[@]}"
  measure "lftp get, unbroken" 0 "$DL/px_cab.exe" "$DL/px_cab.exe" -- lftp -c "$LFTP_SET; $LFTP_GET"
  measure "lftp get, cut at 50 %, get -c" 1 "$DL/px_cab.exe" "$DL/px_cab.exe" -- \
    lftp -c "$LFTP_SET; $LFTP_GET || get -c /paginex.exe -o $DL/px_cab.exe"
  log "run $r done"
done

/usr/bin/python3 - "$RAW" "$SIZE" <<'PY'
import statistics as st, sys
raw, size = sys.argv[1], int(sys.argv[2])
rows, order = {}, []
for line in open(raw):
    row, ns, sent, cut, ok = line.rstrip("\n").split("|")
    if row not in rows: order.append(row); rows[row] = []
    rows[row].append((int(ns) / 1e9, int(sent), cut, ok == "1"))
mib = 1048576
print(f"## A broken download resumed ({size / mib:.0f} MiB installer, vsftpd on loopback, PASV, cut at 50 %)\n")
print("| row | ok/runs | wall median s (min-max) | sent by the server, MiB (median) | cut at, MiB (median) | wall vs its unbroken row |")
print("|---|---|---|---|---|---|")
medians = {}
for row in order:
    good = [r for r in rows[row] if r[3]]
    if not good:
        print(f"| {row} | 0/{len(rows[row])} | failed | | | |"); continue
    w = [r[0] for r in good]
    medians[row] = st.median(w)
    cuts = [int(r[2]) for r in good if r[2] not in ("-", "")]
    cut = f"{st.median(cuts) / mib:,.0f}" if cuts else "-"
    base = medians.get(row.split(",")[0] + ", unbroken")
    ratio = f"{medians[row] / base:.2f} x" if base and "cut" in row else ""
    print(f"| {row} | {len(good)}/{len(rows[row])} | {st.median(w):.3f} ({min(w):.3f}-{max(w):.3f}) | "
          f"{st.median(r[1] for r in good) / mib:,.0f} | {cut} | {ratio} |")
PY
log "done"
