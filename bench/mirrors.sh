#!/usr/bin/env bash
# One file from three FTP hosts at once, each host's uplink capped at
# 1 MiB/s: ftpPX's sources (bench/mirrors_download) beside aria2c (its
# defaults, and -s 3 -k 1M --lowest-speed-limit=100K) given the three
# ftp:// addresses, and lftp's pget -n 3 from one host. Three private vsftpd
# on 127.0.0.2-4, capped with anon_max_rate (vsftpd's cap is per session:
# each client here keeps one session per host, except pget, whose three
# sessions to one host get three caps). Prints one markdown table of median
# seconds and MiB/s over RUNS runs, and ftpPX's rate of new bytes over the
# last 5 % of the file. Stops its servers and deletes its files.
#
# Usage: bench/mirrors.sh      (as root: vsftpd needs it)
# Knobs: RUNS=5 SIZE_MIB=64 PORT=2141 BUILD=<build dir with bin/mirrors_download>
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib/vsftpd.sh"
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-64}
PORT=${PORT:-2141}
BUILD=${BUILD:-$top/build}
HOSTS=(127.0.0.2 127.0.0.3 127.0.0.4)
CLIENT=$BUILD/bin/mirrors_download

log() { printf '[mirrors %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }
die() { log "ERROR: $*"; exit 1; }
[[ $(id -u) -eq 0 ]] || die "run as root (vsftpd needs it)"
[[ -x $CLIENT ]] || die "build $CLIENT first (cmake --build $BUILD --target mirrors_download)"
for tool in aria2c lftp; do command -v "$tool" >/dev/null || die "missing $tool"; done

WORK=$(mktemp -d /tmp/ftppx-mirrors.XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/root" "$WORK/empty" "$WORK/out"
head -c $((SIZE_MIB * 1048576)) /dev/urandom >"$WORK/root/f.bin"
chmod 755 "$WORK/root"; chmod 644 "$WORK/root/f.bin"
i=0
for host in "${HOSTS[@]}"; do
  mkdir -p "$WORK/s$i"
  start_vsftpd "$WORK/s$i" "$WORK/root" "$WORK/empty" "$host" "$PORT" \
    "anon_max_rate=1048576" "pasv_min_port=$((31000 + i * 100))" "pasv_max_port=$((31099 + i * 100))" ||
    die "vsftpd on $host"
  PIDS+=("$VSFTPD_PID")
  i=$((i + 1))
done
want=$(sha256sum "$WORK/root/f.bin" | cut -d' ' -f1)

urls=()
for host in "${HOSTS[@]}"; do urls+=("ftp://$host:$PORT/f.bin"); done
run_client() {  # name -> prints seconds
  local out=$WORK/out/f.bin start end
  rm -f "$out" "$out.aria2"
  start=$(date +%s.%N)
  case $1 in
    ftppx) "$CLIENT" "$PORT" f.bin "$out" "${HOSTS[@]}" >"$WORK/ftppx.last" 2>>"$WORK/ftppx.log" ;;
    aria2c) aria2c -q --allow-overwrite=true -d "$WORK/out" -o f.bin "${urls[@]}" ;;
    aria2c-tuned) aria2c -q --allow-overwrite=true -s 3 -k 1M --lowest-speed-limit=100K -d "$WORK/out" -o f.bin "${urls[@]}" ;;
    lftp-pget) lftp -c "set net:max-retries 1; open -p $PORT ${HOSTS[0]}; pget -n 3 -O $WORK/out f.bin" ;;
  esac
  end=$(date +%s.%N)
  [[ $(sha256sum "$out" | cut -d' ' -f1) == "$want" ]] || die "$1 brought a wrong file"
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

CLIENTS=(ftppx aria2c aria2c-tuned lftp-pget)
declare -A times
tails=()
for run in $(seq "$RUNS"); do
  for client in "${CLIENTS[@]}"; do
    t=$(run_client "$client")
    log "run $run $client: $t s"
    times[$client]+="$t "
    if [[ $client == ftppx ]]; then tails+=("$(sed -n 's/.*tail \([0-9.]*\) MiB\/s.*/\1/p' "$WORK/ftppx.last")"); fi
  done
done

echo "Three hosts capped at 1 MiB/s each, ${SIZE_MIB} MiB, medians of $RUNS runs"
echo
echo "| client | seconds | MiB/s |"
echo "|---|---|---|"
for client in "${CLIENTS[@]}"; do
  m=$(tr ' ' '\n' <<<"${times[$client]}" | grep . | median)
  printf '| %s | %.2f | %.2f |\n' "$client" "$m" "$(echo "$SIZE_MIB / $m" | bc -l)"
done
echo
printf 'ftpPX, new bytes over the last 5 %% of the file: median %s MiB/s\n' \
  "$(printf '%s\n' "${tails[@]}" | median)"
