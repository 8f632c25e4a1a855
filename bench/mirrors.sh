#!/usr/bin/env bash
# One file from three FTP hosts at once, each host's uplink capped at
# 1 MiB/s: ftpPX's sources (bench/mirrors_download) beside aria2c (its
# defaults, and -s 3 -k 1M --lowest-speed-limit=100K) given the three
# ftp:// addresses, and lftp's pget -n 3 from one host. Cases, in one run:
#  (a) three private vsftpd on 127.0.0.2-4, capped with anon_max_rate
#      (vsftpd's cap is per session: each client here keeps one session per
#      host, except pget, whose three sessions to one host get three caps);
#  (b) the same with the third host replaced by a small pyftpdlib server on
#      127.0.0.5, capped alike, that goes silent once it has sent 10 % of the
#      file: no more data, no more replies, both connections left open;
#  (c) for every client of (a) and (b), the rate of new bytes over the last
#      5 % of the file, from the output file's allocated size sampled every
#      50 ms (aria2c runs with --file-allocation=none --disk-cache=0 and lftp
#      with file:use-fallocate off, so that the size follows the writes);
#  (d) one uncapped vsftpd on 127.0.0.6, a D_SIZE_MIB file: ftpPX beside
#      lftp's plain get.
# Prints markdown tables of median seconds and MiB/s. Stops its servers and
# deletes its files.
#
# Usage: bench/mirrors.sh      (as root: vsftpd needs it)
# Knobs: RUNS=5 HANG_RUNS=$RUNS SIZE_MIB=64 D_SIZE_MIB=512 PORT=2141
#        CASE_TIMEOUT=300 BUILD=<build dir with bin/mirrors_download>
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib/vsftpd.sh"
RUNS=${RUNS:-5}
HANG_RUNS=${HANG_RUNS:-$RUNS}
SIZE_MIB=${SIZE_MIB:-64}
D_SIZE_MIB=${D_SIZE_MIB:-512}
PORT=${PORT:-2141}
CASE_TIMEOUT=${CASE_TIMEOUT:-300}
BUILD=${BUILD:-$top/build}
HOSTS=(127.0.0.2 127.0.0.3 127.0.0.4)
HANG_HOST=127.0.0.5
FAST_HOST=127.0.0.6
CLIENT=$BUILD/bin/mirrors_download
PYTHON=/usr/bin/python3

log() { printf '[mirrors %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }
[[ $(id -u) -eq 0 ]] || die "run as root (vsftpd needs it)"
[[ -x $CLIENT ]] || die "build $CLIENT first (cmake --build $BUILD --target mirrors_download)"
for tool in aria2c lftp timeout; do command -v "$tool" >/dev/null || die "missing $tool"; done
"$PYTHON" -c 'import pyftpdlib' 2>/dev/null || die "missing python3-pyftpdlib"

WORK=$(mktemp -d /tmp/ftppx-mirrors.XXXXXX)
PIDS=()
HANG_PID=
cleanup() {
  for pid in "${PIDS[@]}" $HANG_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}" $HANG_PID; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# An FTP server capped at RATE bytes/s per data connection that stops for
# good once it has sent HANG_AT bytes in all: the data connection is no
# longer written, commands are no longer answered, nothing is closed.
cat >"$WORK/hanging_ftpd.py" <<'PY'
import sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

host, port, root, rate, hang_at, pasv_lo = sys.argv[1], int(sys.argv[2]), sys.argv[3], \
    int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
state = {"sent": 0, "hung": False}


class CappedDTP(DTPHandler):
    timeout = 0
    ac_out_buffer_size = 65536

    def __init__(self, sock, cmd_channel):
        super().__init__(sock, cmd_channel)
        self.t0 = time.monotonic()
        self.mine = 0
        self.wake = None

    def use_sendfile(self):
        return False

    def add_channel(self, events=None):
        if not state["hung"]:
            super().add_channel(events)

    def _pause(self, seconds):
        self.del_channel()
        if seconds is not None:
            self.wake = self.ioloop.call_later(seconds, lambda: self.add_channel(self.ioloop.WRITE))

    def send(self, data):
        if state["hung"]:
            self._pause(None)
            return 0
        budget = int(rate * (time.monotonic() - self.t0)) - self.mine
        budget = min(budget, hang_at - state["sent"])
        if budget <= 0:
            self._pause(min(0.05, (1 - budget) / rate))
            return 0
        n = super().send(data[:budget])
        self.mine += n
        state["sent"] += n
        if state["sent"] >= hang_at:
            state["hung"] = True
        return n

    def close(self):
        if self.wake is not None and not self.wake.cancelled:
            self.wake.cancel()
        super().close()


class HangingFTP(FTPHandler):
    timeout = 0
    dtp_handler = CappedDTP

    def push(self, s):
        if not state["hung"]:
            super().push(s)

    def pre_process_command(self, line, cmd, arg):
        if not state["hung"]:
            super().pre_process_command(line, cmd, arg)


auth = DummyAuthorizer()
auth.add_anonymous(root)
HangingFTP.authorizer = auth
HangingFTP.passive_ports = range(pasv_lo, pasv_lo + 100)
HangingFTP.use_sendfile = False
import logging
logging.basicConfig(level=logging.WARNING)
FTPServer((host, port), HangingFTP).serve_forever()
PY

start_hanging() {
  "$PYTHON" "$WORK/hanging_ftpd.py" "$HANG_HOST" "$PORT" "$WORK/root" 1048576 \
    $((SIZE_MIB * 1048576 / 10)) 31500 >"$WORK/hang.log" 2>&1 &
  HANG_PID=$!
  wait_listening "$HANG_HOST" "$PORT" "$HANG_PID" || die "hanging server: $(cat "$WORK/hang.log")"
}
stop_hanging() {
  kill "$HANG_PID" 2>/dev/null || true
  wait "$HANG_PID" 2>/dev/null || true
  HANG_PID=
}

mkdir -p "$WORK/root" "$WORK/empty" "$WORK/out" "$WORK/fast"
head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$WORK/root/f.bin"
head -c $((D_SIZE_MIB * 1048576)) /dev/urandom >"$WORK/fast/f.bin"
chmod 755 "$WORK/root" "$WORK/fast"; chmod 644 "$WORK/root/f.bin" "$WORK/fast/f.bin"
i=0
for host in "${HOSTS[@]}"; do
  mkdir -p "$WORK/s$i"
  start_vsftpd "$WORK/s$i" "$WORK/root" "$WORK/empty" "$host" "$PORT" \
    "anon_max_rate=1048576" "pasv_min_port=$((31000 + i * 100))" "pasv_max_port=$((31099 + i * 100))" ||
    die "vsftpd on $host"
  PIDS+=("$VSFTPD_PID")
  i=$((i + 1))
done
mkdir -p "$WORK/sfast"
start_vsftpd "$WORK/sfast" "$WORK/fast" "$WORK/empty" "$FAST_HOST" "$PORT" \
  "pasv_min_port=31600" "pasv_max_port=31699" || die "vsftpd on $FAST_HOST"
PIDS+=("$VSFTPD_PID")
want=$(sha256sum "$WORK/root/f.bin" | cut -d' ' -f1)
want_fast=$(sha256sum "$WORK/fast/f.bin" | cut -d' ' -f1)

# sample FILE: the file's allocated bytes every 50 ms, "seconds bytes" lines.
sample() {
  while :; do
    printf '%s %s\n' "$EPOCHREALTIME" "$(stat -c '%b %B' "$1" 2>/dev/null | awk '{print $1 * $2}')"
    sleep 0.05
  done
}
# tail_rate SAMPLES SIZE END: MiB/s of the bytes that came after the first
# sample at or above 95 % of SIZE, up to END.
tail_rate() {
  awk -v size="$2" -v end="$3" '$2 != "" && $2 >= size * 0.95 {
    r = end > $1 ? (size - $2) / (end - $1) / 1048576 : 0; printf "%.2f", r; found = 1; exit }
    END { if (!found) printf "-" }' "$1"
}

# run_client CASE NAME -> prints "seconds tail" (seconds prefixed by ">" past CASE_TIMEOUT)
run_client() {
  local out=$WORK/out/f.bin start end rc=0 sampler hosts urls=() size=$((SIZE_MIB * 1048576)) sum=$want
  case $1 in
    a) hosts=("${HOSTS[@]}") ;;
    b) hosts=("${HOSTS[0]}" "${HOSTS[1]}" "$HANG_HOST") ;;
    d) hosts=("$FAST_HOST"); size=$((D_SIZE_MIB * 1048576)); sum=$want_fast ;;
  esac
  for host in "${hosts[@]}"; do urls+=("ftp://$host:$PORT/f.bin"); done
  rm -f "$out" "$out".*
  [[ $1 == b ]] && start_hanging
  [[ $1 == d ]] && prefault "$WORK/out" "$D_SIZE_MIB"
  sample "$out" >"$WORK/samples" &
  sampler=$!
  start=$EPOCHREALTIME
  case $2 in
    ftppx) timeout "$CASE_TIMEOUT" "$CLIENT" "$PORT" f.bin "$out" "${hosts[@]}" >"$WORK/ftppx.last" 2>>"$WORK/ftppx.log" || rc=$? ;;
    aria2c) timeout "$CASE_TIMEOUT" aria2c -q --allow-overwrite=true --file-allocation=none --disk-cache=0 \
      -d "$WORK/out" -o f.bin "${urls[@]}" || rc=$? ;;
    aria2c-tuned) timeout "$CASE_TIMEOUT" aria2c -q --allow-overwrite=true --file-allocation=none --disk-cache=0 \
      -s 3 -k 1M --lowest-speed-limit=100K -d "$WORK/out" -o f.bin "${urls[@]}" || rc=$? ;;
    lftp-pget) timeout "$CASE_TIMEOUT" lftp -c "set net:max-retries 1; set file:use-fallocate no; open -p $PORT ${hosts[0]}; pget -n 3 -O $WORK/out f.bin" || rc=$? ;;
    lftp-get) timeout "$CASE_TIMEOUT" lftp -c "set net:max-retries 1; open -p $PORT ${hosts[0]}; get -O $WORK/out f.bin" || rc=$? ;;
  esac
  end=$EPOCHREALTIME
  kill "$sampler"; wait "$sampler" 2>/dev/null || true
  [[ $1 == b ]] && stop_hanging
  if [[ $rc -eq 124 ]]; then
    printf '>%s -\n' "$CASE_TIMEOUT"
    return
  fi
  [[ $rc -eq 0 && $(sha256sum "$out" | cut -d' ' -f1) == "$sum" ]] || die "case $1: $2 failed ($rc) or brought a wrong file"
  printf '%s %s\n' "$(echo "$end - $start" | bc -l)" "$(tail_rate "$WORK/samples" "$size" "$end")"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A times tails own_tail
measure() {  # CASE RUNS CLIENT...
  local case=$1 runs=$2 run client r
  shift 2
  for run in $(seq "$runs"); do
    for client in "$@"; do
      r=$(run_client "$case" "$client")
      log "case $case run $run $client: ${r% *} s, tail ${r#* } MiB/s"
      times[$case.$client]+="${r% *} "
      tails[$case.$client]+="${r#* } "
      if [[ $client == ftppx && ${r% *} != '>'* ]]; then
        own_tail[$case]+="$(sed -n 's/.*tail \([0-9.]*\) MiB\/s.*/\1/p' "$WORK/ftppx.last") "
      fi
    done
  done
}
# table CASE MIB CLIENT...: median seconds (a run past the timeout counts as
# the timeout, marked ">"), MiB/s and the median tail rate (not for (d):
# its last 5 % pass within one sample).
table() {
  local case=$1 mib=$2 client m mark tail
  shift 2
  echo "| client | seconds | MiB/s | last 5 %, MiB/s |"
  echo "|---|---|---|---|"
  for client in "$@"; do
    mark=; [[ ${times[$case.$client]} == *'>'* ]] && mark='>'
    m=$(tr ' ' '\n' <<<"${times[$case.$client]}" | tr -d '>' | grep . | median)
    tail=-; [[ $case == d ]] || tail=$(tr ' ' '\n' <<<"${tails[$case.$client]}" | grep -v -- - | grep . | median)
    printf '| %s | %s%.2f | %.2f | %s |\n' "$client" "$mark" "$m" "$(echo "$mib / $m" | bc -l)" "$tail"
  done
}

PEERS=(ftppx aria2c aria2c-tuned lftp-pget)
measure d "$RUNS" ftppx lftp-get
measure a "$RUNS" "${PEERS[@]}"
measure b "$HANG_RUNS" "${PEERS[@]}"

echo "(a) Three hosts capped at 1 MiB/s each, ${SIZE_MIB} MiB, medians of $RUNS runs"
echo
table a "$SIZE_MIB" "${PEERS[@]}"
echo
echo "(b) The same, the third host silent after 10 % of the file, medians of $HANG_RUNS runs"
echo "(lftp's pget from the first, healthy host)"
echo
table b "$SIZE_MIB" "${PEERS[@]}"
echo
echo "(d) One uncapped host on loopback, ${D_SIZE_MIB} MiB, medians of $RUNS runs"
echo
table d "$D_SIZE_MIB" ftppx lftp-get
echo
for c in a b; do
  printf "ftpPX's own tail figure, case %s: median %s MiB/s\n" "$c" \
    "$(tr ' ' '\n' <<<"${own_tail[$c]:-}" | grep . | median)"
done
