#!/usr/bin/env bash
# Download speed of TKXFTP beside curl, wget and lftp, measured in one run.
#
# Starts a private vsftpd on 127.0.0.1 (its own config in a temp dir), serves a
# 1 GiB random file, and downloads it in passive mode with bench/ftp_download
# (TKXFTP::Download), curl, wget and lftp, runs interleaved, plus a raw loopback
# socket-to-file copy (python sendfile sender, recv_into 1 MiB receiver) as the
# ceiling. Before each timed run a file of the same size is written and deleted
# so that every run gets recently freed memory (freed memory goes back to the
# host after ~2 s on these machines). Prints one markdown table: median MiB/s,
# CPU seconds (user+sys, GNU time), maximum RSS, and each client's speed as a
# share of the raw copy. Stops the server, leaves nothing running and deletes
# the big files.
#
# With SYSCALLS=1 it then downloads the file once more per client under
# strace -f -c and prints how many system calls of each kind every client
# made (the timed runs are not traced).
#
# Usage: bench/ftp_download.sh           (as root: vsftpd needs it)
# Knobs: RUNS=5 SIZE_MIB=1024 FTP_DOWNLOAD_BIN=<path to ftp_download>
#        CLIENTS="ftppx curl wget lftp raw" (any of them, in this order) SYSCALLS=0
#        OTHER_BIN=<another build's ftp_download>: adds the client "other" (add
#        it to CLIENTS), to compare two builds in one run
set -euo pipefail
export LC_ALL=C

RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-1024}
HOST=127.0.0.1
PY=/usr/bin/python3
TIME=/usr/bin/time
VSFTPD=/usr/sbin/vsftpd
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib/vsftpd.sh"

log() { printf '[ftp_download %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }

CLIENTS=${CLIENTS:-ftppx curl wget lftp raw}
SYSCALLS=${SYSCALLS:-0}
for tool in "$VSFTPD" curl wget lftp "$TIME" "$PY" cmp; do
  command -v "$tool" >/dev/null 2>&1 || die "missing $tool (Debian packages: vsftpd curl wget lftp time python3)"
done
[[ $(id -u) -eq 0 ]] || die "run as root (vsftpd needs it)"
[[ $SYSCALLS == 0 ]] || command -v strace >/dev/null 2>&1 || die "missing strace (Debian package: strace)"

BIN=${FTP_DOWNLOAD_BIN:-}
if [[ -z $BIN ]]; then
  log "building bench/ftp_download (Release) in build-ftp-download"
  cmake -S "$top" -B "$top/build-ftp-download" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFTPPX_TESTS=OFF -DFTPPX_BENCH=ON >/dev/null
  cmake --build "$top/build-ftp-download" --target ftp_download >/dev/null
  BIN=$top/build-ftp-download/bin/ftp_download
fi
[[ -x $BIN ]] || die "no ftp_download binary at $BIN"
OTHER_BIN=${OTHER_BIN:-}
[[ " $CLIENTS " != *" other "* || -x $OTHER_BIN ]] || die "client other needs OTHER_BIN"

WORK=$(mktemp -d /tmp/ftpdl-bench.XXXXXX)
chmod 755 "$WORK"
ROOT=$WORK/root EMPTY=$WORK/empty DL=$WORK/dl RAW=$WORK/raw.txt
mkdir -p "$ROOT" "$EMPTY" "$DL"
chmod 755 "$ROOT" "$EMPTY"
: >"$RAW"
SRV_PID=
cleanup() {
  set +e
  [[ -n $SRV_PID ]] && kill "$SRV_PID" 2>/dev/null && wait "$SRV_PID" 2>/dev/null
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

SIZE=$((SIZE_MIB << 20))
log "creating a ${SIZE_MIB} MiB random file"
head -c "$SIZE" /dev/urandom >"$ROOT/big.bin"
chmod 644 "$ROOT/big.bin"
sync "$ROOT/big.bin"
cat "$ROOT/big.bin" >/dev/null

PORT=$("$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
log "starting vsftpd on $HOST:$PORT"
start_vsftpd "$WORK" "$ROOT" "$EMPTY" "$HOST" "$PORT" pasv_min_port=0 pasv_max_port=0 port_enable=YES \
  idle_session_timeout=120 data_connection_timeout=120 || die "vsftpd did not start"
SRV_PID=$VSFTPD_PID


cat >"$WORK/tcprecv.py" <<'EOF'
import os, socket, sys
portfile, out = sys.argv[1], sys.argv[2]
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(("127.0.0.1", 0)); ls.listen(1); ls.settimeout(30)
with open(portfile + ".tmp", "w") as f: f.write(str(ls.getsockname()[1]))
os.rename(portfile + ".tmp", portfile)
c, _ = ls.accept(); c.settimeout(120)
fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
buf = bytearray(1 << 20); mv = memoryview(buf)
while True:
    k = c.recv_into(buf)
    if not k: break
    off = 0
    while off < k: off += os.write(fd, mv[off:k])
os.close(fd)
EOF
cat >"$WORK/tcpsend.py" <<'EOF'
import socket, sys, time
port = None
while port is None:
    try: port = int(open(sys.argv[1]).read())
    except (OSError, ValueError): time.sleep(0.01)
s = socket.create_connection(("127.0.0.1", port), timeout=120)
with open(sys.argv[2], "rb") as f: s.sendfile(f)
s.close()
EOF

client_cmd() { # name local
  case $1 in
    ftppx) echo "$BIN" "$HOST" "$PORT" big.bin "$2" ;;
    other) echo "$OTHER_BIN" "$HOST" "$PORT" big.bin "$2" ;;
    curl) echo curl -s -S --disable-epsv -o "$2" "ftp://$HOST:$PORT/big.bin" ;;
    wget) echo wget -q --tries=1 -O "$2" "ftp://$HOST:$PORT/big.bin" ;;
    lftp) echo lftp -c "'set cmd:interactive false; set ftp:ssl-allow false; set ftp:passive-mode true; set ftp:prefer-epsv false; set net:max-retries 1; set net:timeout 30; set xfer:clobber true; open -u anonymous,anon@ ftp://$HOST:$PORT; get /big.bin -o $2'" ;;
  esac
}

# One timed run; the row goes to $RAW: name|wall_ns|user|sys|maxrss_kb|ok|counted
measure() { # name counted verify
  local name=$1 counted=$2 verify=$3 out=$DL/out.bin rc=0 t0 t1 e u s m ok=1
  rm -f "$out" "$WORK/port"
  prefault "$DL" "$SIZE_MIB"
  if [[ $name == raw ]]; then
    t0=$(date +%s%N)
    "$PY" "$WORK/tcpsend.py" "$WORK/port" "$ROOT/big.bin" &
    local sender=$!
    "$TIME" -f '%e %U %S %M' -o "$WORK/t.txt" timeout -k 2 120 "$PY" "$WORK/tcprecv.py" "$WORK/port" "$out" || rc=$?
    wait "$sender" || rc=1
    t1=$(date +%s%N)
  else
    eval "local cmd=( $(client_cmd "$name" "$out") )"
    t0=$(date +%s%N)
    "$TIME" -f '%e %U %S %M' -o "$WORK/t.txt" timeout -k 2 120 "${cmd[@]}" >/dev/null || rc=$?
    t1=$(date +%s%N)
  fi
  read -r e u s m < <(tail -n1 "$WORK/t.txt") || true
  [[ $rc -eq 0 && $(stat -c %s "$out" 2>/dev/null || echo 0) -eq $SIZE ]] || { ok=0; log "WARN $name: rc=$rc"; }
  if [[ $verify == 1 && $ok == 1 ]] && ! cmp -s "$out" "$ROOT/big.bin"; then ok=0; log "WARN $name: content differs"; fi
  echo "$name|$((t1 - t0))|$u|$s|$m|$ok|$counted" >>"$RAW"
  rm -f "$out"
}

log "1 verified warm-up + $RUNS measured runs of: $CLIENTS"
for ((r = 0; r <= RUNS; r++)); do
  for c in $CLIENTS; do measure "$c" $((r > 0)) $((r == 0)); done
  log "run $r done"
done

# One traced download per client: system calls by kind.
if [[ $SYSCALLS != 0 ]]; then
  for c in $CLIENTS; do
    [[ $c == raw ]] && continue
    rm -f "$DL/out.bin"
    prefault "$DL" "$SIZE_MIB"
    eval "cmd=( $(client_cmd "$c" "$DL/out.bin") )"
    strace -f -c -o "$WORK/strace.$c" "${cmd[@]}" >/dev/null 2>&1 || log "WARN $c under strace: rc=$?"
    rm -f "$DL/out.bin"
  done
fi

kill "$SRV_PID" 2>/dev/null || true
wait "$SRV_PID" 2>/dev/null || true
SRV_PID=

"$PY" - "$RAW" "$SIZE" "$SIZE_MIB" "$RUNS" <<'EOF'
import statistics as st, sys
raw, size, size_mib, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
rows = {}
for line in open(raw):
    name, ns, u, s, m, ok, counted = line.strip().split("|")
    if counted == "1": rows.setdefault(name, []).append((int(ns), float(u or 0), float(s or 0), int(m or 0), ok == "1"))
label = {"ftppx": "ftpPX (TKXFTP::Download)", "other": "ftpPX, other build (OTHER_BIN)", "curl": "curl", "wget": "wget", "lftp": "lftp",
         "raw": "raw loopback TCP -> file (python sendfile / recv_into 1 MiB)"}
speed = {k: size / 1048576 / st.median(r[0] / 1e9 for r in v if r[4]) for k, v in rows.items() if any(r[4] for r in v)}
print(f"## FTP download, {size_mib} MiB, loopback vsftpd, passive, {runs} runs each (interleaved, prefaulted)\n")
print("| client | ok/runs | MiB/s (median) | wall s (median) | CPU s user+sys (median) | max RSS MiB | share of raw copy |")
print("|---|---|---|---|---|---|---|")
for k in ["ftppx", "other", "curl", "wget", "lftp", "raw"]:
    if k not in rows: continue
    v = rows[k]; good = [r for r in v if r[4]]
    if not good: print(f"| {label[k]} | 0/{len(v)} | failed | | | | |"); continue
    wall = st.median(r[0] / 1e9 for r in good); cpu = st.median(r[1] + r[2] for r in good)
    rss = max(r[3] for r in good) / 1024
    share = f"{speed[k] / speed['raw']:.2f}" if "raw" in speed else "-"
    print(f"| {label[k]} | {len(good)}/{len(v)} | {speed[k]:,.0f} | {wall:.3f} | {cpu:.2f} | {rss:.1f} | {share} |")
peers = [speed[k] for k in ("curl", "wget", "lftp") if k in speed]
if "ftppx" in speed and peers:
    print(f"\nftpPX / fastest of curl, wget, lftp: {speed['ftppx'] / max(peers):.2f} (goal: 1.10 or more)")
cpu = {k: st.median(r[1] + r[2] for r in v if r[4]) for k, v in rows.items() if any(r[4] for r in v)}
if "ftppx" in cpu and "lftp" in cpu and cpu["lftp"] > 0:
    print(f"ftpPX CPU s / lftp CPU s: {cpu['ftppx'] / cpu['lftp']:.2f}")
EOF
if [[ $SYSCALLS != 0 ]]; then
  "$PY" - "$WORK" "$SIZE_MIB" $CLIENTS <<'EOF'
import os, sys
work, size_mib, clients = sys.argv[1], sys.argv[2], [c for c in sys.argv[3:] if c != "raw"]
counts = {}
for c in clients:
    path = os.path.join(work, "strace." + c)
    if not os.path.exists(path): continue
    table = {}
    for line in open(path):
        f = line.split()
        # "% time  seconds  usecs/call  calls  [errors]  syscall"
        if len(f) in (5, 6) and f[0][0].isdigit() and f[-1] != "total":
            table[f[-1]] = (int(f[3]), int(f[4]) if len(f) == 6 else 0)
    counts[c] = table
shown = [c for c in clients if c in counts]
if shown:
    names = sorted({n for c in shown for n in counts[c]}, key=lambda n: -max(counts[c].get(n, (0, 0))[0] for c in shown))
    cell = lambda c, n: "" if n not in counts[c] else str(counts[c][n][0]) + (f" ({counts[c][n][1]} failed)" if counts[c][n][1] else "")
    print(f"\n## System calls of one {size_mib} MiB download (strace -f -c, untimed)\n")
    print("| system call | " + " | ".join(shown) + " |")
    print("|---|" + "---|" * len(shown))
    for n in names:
        if max(counts[c].get(n, (0, 0))[0] for c in shown) >= 20:
            print(f"| {n} | " + " | ".join(cell(c, n) for c in shown) + " |")
    print("| all (including the rare ones) | " + " | ".join(str(sum(v[0] for v in counts[c].values())) for c in shown) + " |")
EOF
fi
log "done"
