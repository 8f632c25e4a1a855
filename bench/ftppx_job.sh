#!/usr/bin/env bash
# ftppx_job.sh - the whole job of ftpPX (mirror list, 1 GiB installer, digest
# check, start, wait, delete) from a private vsftpd on loopback, beside the
# same job done with standard tools in the same run:
#   curl  : curl fetches list and installer, openssl dgst -sha256, chmod, run, rm
#   lftp  : the same with lftp fetching
# Prints one markdown table: median wall seconds, CPU seconds and maximum RSS
# per row, ftpPX without a window and (under Xvfb, when installed) with it.
#
# Usage: bench/ftppx_job.sh [> results.md]     (as root: vsftpd needs it)
# Knobs: RUNS=5 PORT=2131 PASV_MIN=30100 PASV_MAX=30119 SIZE_MIB=1024 BUILD=<dir>
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib/vsftpd.sh"
RUNS=${RUNS:-5}
PORT=${PORT:-2131}
PASV_MIN=${PASV_MIN:-30100}
PASV_MAX=${PASV_MAX:-30119}
SIZE_MIB=${SIZE_MIB:-1024}
BUILD=${BUILD:-$top/build-bench}
HOST=127.0.0.1
TIME=/usr/bin/time

log() { printf '[ftppx-job %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }
[[ $(id -u) -eq 0 ]] || die "run as root (vsftpd needs it)"
for tool in /usr/sbin/vsftpd curl lftp openssl "$TIME" cmake; do command -v "$tool" >/dev/null || die "missing $tool"; done

WORK=$(mktemp -d /tmp/ftppx-job.XXXXXX)
chmod 755 "$WORK"
ROOT=$WORK/root; EMPTY=$WORK/empty; DL=$WORK/dl; TMP=$WORK/tmp
mkdir -p "$ROOT" "$EMPTY" "$DL" "$TMP"; chmod 755 "$ROOT" "$EMPTY"
SERVER=; XVFB=
cleanup() {
  set +e
  [[ -n $SERVER ]] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
  [[ -n $XVFB ]] && kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The installer: a script that leaves a mark and ends at once, padded to the
# size with random bytes that the shell never reads.
log "creating the ${SIZE_MIB} MiB installer"
{ printf '#!/bin/sh\n: > "$FTPPX_JOB_MARK"\nexit 0\n'; head -c "$((SIZE_MIB << 20))" /dev/urandom; } >"$ROOT/paginex.exe"
printf '%s paginex.exe\r\n' "$HOST" >"$ROOT/dlListgen.txt"
chmod 644 "$ROOT"/*
sync "$ROOT"/*; cat "$ROOT/paginex.exe" >/dev/null
SIZE=$(stat -c %s "$ROOT/paginex.exe")
DIGEST=$(openssl dgst -sha256 -r "$ROOT/paginex.exe" | cut -d' ' -f1)

log "building ftpPX for the benchmark in $BUILD"
cmake -S "$top" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFTPPX_TESTS=OFF -DFTPPX_BENCH=OFF \
  -DFTPPX_PRIMARY_HOST=$HOST -DFTPPX_FALLBACK_HOST=$HOST -DFTPPX_FTP_PORT="$PORT" -DFTPPX_INSTALLER_SHA256="$DIGEST" >/dev/null
cmake --build "$BUILD" --target ftpPX >/dev/null

start_vsftpd "$WORK" "$ROOT" "$EMPTY" "$HOST" "$PORT" pasv_min_port=$PASV_MIN pasv_max_port=$PASV_MAX \
  port_enable=NO max_clients=20 idle_session_timeout=60 data_connection_timeout=60 || die "vsftpd did not start"
SERVER=$VSFTPD_PID

# The jobs. Each leaves no installer behind when it succeeds.
cat >"$WORK/tools.sh" <<'JOB'
#!/bin/bash
# tools.sh FETCHER HOST PORT DIR DIGEST: the job with standard tools.
set -euo pipefail
fetcher=$1 host=$2 port=$3 dir=$4 digest=$5
fetch() {  # remote-host remote-name local-path
  case $fetcher in
    curl) curl -s -S --disable-epsv -o "$3" "ftp://$1:$port/$2" ;;
    lftp) lftp -c "set cmd:interactive false; set ftp:ssl-allow false; set ftp:passive-mode true; set ftp:prefer-epsv false; set xfer:clobber true; open -u anonymous,anon@ ftp://$1:$port; get '/$2' -o '$3'" ;;
  esac
}
fetch "$host" dlListgen.txt "$dir/dlList.txt"
line=$(head -n1 "$dir/dlList.txt" | tr -d '\r'); rm -f "$dir/dlList.txt"
fetch "${line%% *}" "${line#* }" "$dir/px_cab.exe"
[ "$(openssl dgst -sha256 -r "$dir/px_cab.exe" | cut -d' ' -f1)" = "$digest" ]
chmod 700 "$dir/px_cab.exe"
"$dir/px_cab.exe" || true
rm -f "$dir/px_cab.exe"
JOB
chmod +x "$WORK/tools.sh"

DISPLAY_FOR_WINDOW=
if command -v Xvfb >/dev/null; then
  # The display number comes on Xvfb's output; the pipe stays open.
  coproc XV { exec Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1024x768x24 2>/dev/null; }
  XVFB=$XV_PID
  read -r number <&"${XV[0]}" || number=
  [[ -n $number ]] && DISPLAY_FOR_WINDOW=:$number
fi


RAW=$WORK/raw.txt; : >"$RAW"
measure() {  # row leftover -- command...
  local row=$1 leftover=$2; shift 3
  local rc=0 e u s m t0 t1
  rm -f "$WORK/mark"
  prefault "$DL" $(((SIZE + (1 << 20) - 1) >> 20))
  t0=$(date +%s%N)
  FTPPX_JOB_MARK="$WORK/mark" "$TIME" -f '%e %U %S %M' -o "$WORK/t.txt" "$@" >/dev/null 2>"$WORK/err.txt" || rc=$?
  t1=$(date +%s%N)
  read -r e u s m < <(tail -n1 "$WORK/t.txt")
  local ok=1
  # Done means: the installer ran, and its file is gone.
  if [[ $rc -ne 0 || -e $leftover || ! -e $WORK/mark ]]; then
    ok=0; log "WARN $row: rc=$rc $(tail -n3 "$WORK/err.txt" | tr '\n' ' ')"
  fi
  if (((t1 - t0) > 10000000000)); then log "NOTE $row took $(((t1 - t0) / 1000000)) ms; its last output: $(tail -n2 "$WORK/err.txt" | tr '\n' ' ')"; fi
  echo "$row|$((t1 - t0))|$u|$s|$m|$ok" >>"$RAW"
  rm -f "$leftover"
}

PRIVATE=$TMP/ftpPX-$(id -u)/px_cab.exe
log "runs: $RUNS of each row, interleaved (${SIZE_MIB} MiB each)"
for ((r = 1; r <= RUNS; r++)); do
  measure "ftpPX, no window" "$PRIVATE" -- env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$TMP" "$BUILD/bin/ftpPX"
  if [[ -n $DISPLAY_FOR_WINDOW ]]; then
    measure "ftpPX, window (Xvfb)" "$PRIVATE" -- env DISPLAY="$DISPLAY_FOR_WINDOW" NO_AT_BRIDGE=1 TMPDIR="$TMP" "$BUILD/bin/ftpPX"
  fi
  measure "curl + openssl dgst + chmod + run + rm" "$DL/px_cab.exe" -- "$WORK/tools.sh" curl "$HOST" "$PORT" "$DL" "$DIGEST"
  measure "lftp + openssl dgst + chmod + run + rm" "$DL/px_cab.exe" -- "$WORK/tools.sh" lftp "$HOST" "$PORT" "$DL" "$DIGEST"
  log "run $r done"
done

/usr/bin/python3 - "$RAW" "$SIZE" <<'PY'
import statistics as st, sys
raw, size = sys.argv[1], int(sys.argv[2])
rows, order = {}, []
for line in open(raw):
    row, ns, u, s, m, ok = line.rstrip("\n").split("|")
    if row not in rows: order.append(row); rows[row] = []
    rows[row].append((int(ns) / 1e9, float(u), float(s), int(m), ok == "1"))
print(f"## ftpPX job vs standard tools ({size / 1048576:.0f} MiB installer, vsftpd on loopback, PASV)\n")
print("| job | ok/runs | wall median s (min-max) | MiB/s | user s | sys s | max RSS MiB |")
print("|---|---|---|---|---|---|---|")
best = None
for row in order:
    good = [r for r in rows[row] if r[4]]
    if not good: print(f"| {row} | 0/{len(rows[row])} | failed | | | | |"); continue
    w = [r[0] for r in good]
    wm = st.median(w)
    if not row.startswith("ftpPX"): best = wm if best is None else min(best, wm)
    print(f"| {row} | {len(good)}/{len(rows[row])} | {wm:.3f} ({min(w):.3f}-{max(w):.3f}) | {size / 1048576 / wm:,.0f} | "
          f"{st.median(r[1] for r in good):.2f} | {st.median(r[2] for r in good):.2f} | {max(r[3] for r in good) / 1024:.1f} |")
if best:
    for row in order:
        good = [r for r in rows[row] if r[4]]
        if row.startswith("ftpPX") and good:
            print(f"\n{row}: wall = {st.median(r[0] for r in good) / best:.2f} x the best tool pipeline")
PY
log "done"
